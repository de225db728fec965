// The TIFF directory editor.
#include "TiffDirectoryEditor.h"

#include <algorithm>

namespace vantorel {

namespace {

// Tag of the IFD0 entry whose 4-byte value is the offset of the EXIF sub-directory. Load follows
// it, and Save rewrites it when that directory moves.
constexpr std::uint16_t kExifPointer = 0x8769;
// Tag of the IFD0 entry that points to the GPS directory, which RemoveGps drops.
constexpr std::uint16_t kGpsPointer = 0x8825;
// Each directory entry holds 2 bytes of tag, 2 of type, 4 of count and 4 of value or offset. A
// directory of n entries, with its count and next pointer, therefore takes 2 + 12n + 4 bytes.
constexpr std::size_t kEntrySize = 12;

// Bytes of one value of each TIFF type (0 for unknown types).
std::size_t TypeSize(std::uint16_t type) {
    // The sizes follow the TIFF field types. ValueBytes multiplies them by Count, so an unknown
    // type yields 0 bytes and its values are never taken to lie out of line.
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
    case 13:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 0;
    }
}

} // namespace

// Assembles the four bytes at `at` in the file's byte order: bytes 01 02 03 04 read as 0x04030201
// when little-endian and as 0x01020304 when big-endian. The caller must already have checked that
// at + 4 fits in m_tiff.
std::uint32_t TiffDirectoryEditor::Read32(std::size_t at) const {
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(m_tiff[at + i])); };
    return m_little ? b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24 : b(3) | b(2) << 8 | b(1) << 16 | b(0) << 24;
}

// The casts to unsigned char keep a byte such as 0xFF from sign-extending before it is shifted.
std::uint16_t TiffDirectoryEditor::Read16(std::size_t at) const {
    const auto b = [&](std::size_t i) { return static_cast<std::uint16_t>(static_cast<std::uint8_t>(m_tiff[at + i])); };
    return static_cast<std::uint16_t>(m_little ? b(0) | b(1) << 8 : b(1) | b(0) << 8);
}

// Writes into `out`, not m_tiff, in the byte order found at Load, so rewritten data agrees with
// the header. `out` must already hold at + 4 bytes.
void TiffDirectoryEditor::Write32(std::string& out, std::size_t at, std::uint32_t v) const {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>(m_little ? v >> (8 * i) : v >> (8 * (3 - i)));
}

void TiffDirectoryEditor::Write16(std::string& out, std::size_t at, std::uint16_t v) const {
    out[at] = static_cast<char>(m_little ? v : v >> 8);
    out[at + 1] = static_cast<char>(m_little ? v >> 8 : v);
}

// Values whose total size is above 4 bytes are stored at the offset held in Value rather than
// inside the entry.
std::size_t TiffDirectoryEditor::ValueBytes(const Entry& e) const {
    return TypeSize(e.Type) * e.Count;
}

std::optional<TiffDirectoryEditor::Directory> TiffDirectoryEditor::ReadDirectory(std::uint32_t offset) const {
    // Offsets below 8 would overlap the 8-byte header.
    if (offset < 8 || static_cast<std::size_t>(offset) + 2 > m_tiff.size())
        return std::nullopt;
    Directory d;
    d.Offset = offset;
    const std::uint16_t count = Read16(offset);
    // The whole directory, its next pointer included, must lie inside the data before any entry is
    // read.
    if (static_cast<std::size_t>(offset) + 2 + count * kEntrySize + 4 > m_tiff.size())
        return std::nullopt;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t at = offset + 2 + i * kEntrySize;
        Entry e;
        e.Tag = Read16(at);
        e.Type = Read16(at + 2);
        e.Count = Read32(at + 4);
        e.Value = Read32(at + 8);
        d.Entries.push_back(e);
    }
    // The next-directory offset is kept as read, so a rewritten directory still links to the same
    // following directory.
    d.Next = Read32(offset + 2 + count * kEntrySize);
    return d;
}

bool TiffDirectoryEditor::Load(const std::string& tiff) {
    // A copy is kept because Save starts from these bytes, and unchanged entries refer to offsets
    // within them.
    m_tiff = tiff;
    if (m_tiff.size() < 8)
        return false;
    if (m_tiff.compare(0, 2, "II") == 0)
        m_little = true;
    else if (m_tiff.compare(0, 2, "MM") == 0)
        m_little = false;
    else
        return false;
    // 42 is the TIFF magic number that follows the byte-order mark.
    if (Read16(2) != 42)
        return false;
    auto ifd0 = ReadDirectory(Read32(4));
    if (!ifd0)
        return false;
    m_ifd0 = std::move(*ifd0);
    // An unreadable EXIF pointer leaves m_hasExif false, so edits for ifd 1 are dropped. If there
    // are several pointer entries, the last readable one wins.
    for (const Entry& e : m_ifd0.Entries)
        if (e.Tag == kExifPointer)
            if (auto exif = ReadDirectory(e.Value)) {
                m_exif = std::move(*exif);
                m_hasExif = true;
            }
    return true;
}

void TiffDirectoryEditor::Set(int ifd, std::uint16_t tag, std::uint16_t type, std::uint32_t value,
                              std::uint32_t denominator) {
    if (ifd == 1 && !m_hasExif)
        return;
    // Any ifd other than 0 addresses the EXIF directory.
    Directory& d = ifd == 0 ? m_ifd0 : m_exif;
    Entry e;
    e.Tag = tag;
    e.Type = type;
    e.Count = 1;
    e.Own = true;
    // A rational needs 8 bytes, more than an entry holds, so its pair is kept here and written out
    // of line by Save.
    if (type == kRational) {
        e.Rational[0] = value;
        e.Rational[1] = denominator;
    } else {
        e.Value = value; // placed in the low-order bytes when saved
    }
    // An existing entry with the tag is replaced whole. Otherwise the new entry is inserted after
    // every entry whose tag is not above it, which keeps ascending tag order when the directory
    // was already sorted.
    const auto at = std::find_if(d.Entries.begin(), d.Entries.end(), [&](const Entry& x) { return x.Tag == tag; });
    if (at != d.Entries.end())
        *at = e;
    else
        d.Entries.insert(std::upper_bound(d.Entries.begin(), d.Entries.end(), tag,
                                          [](std::uint16_t t, const Entry& x) { return t < x.Tag; }),
                         e);
    d.Changed = true;
}

void TiffDirectoryEditor::RemoveGps() {
    const auto at =
        std::find_if(m_ifd0.Entries.begin(), m_ifd0.Entries.end(), [](const Entry& e) { return e.Tag == kGpsPointer; });
    if (at == m_ifd0.Entries.end())
        return;
    // Only values over 4 bytes that lie wholly inside the data are queued for zeroing. The test is
    // written as bytes <= size - Value so that it cannot overflow. The directory itself, 2 + 12n +
    // 4 bytes, is queued after them.
    if (const auto gps = ReadDirectory(at->Value)) {
        for (const Entry& e : gps->Entries)
            if (const std::size_t bytes = ValueBytes(e);
                bytes > 4 && e.Value < m_tiff.size() && bytes <= m_tiff.size() - e.Value)
                m_erase.emplace_back(e.Value, static_cast<std::uint32_t>(bytes));
        m_erase.emplace_back(gps->Offset, static_cast<std::uint32_t>(2 + gps->Entries.size() * kEntrySize + 4));
    }
    // The pointer entry is dropped even when the GPS directory could not be read.
    m_ifd0.Entries.erase(at);
    m_ifd0.Changed = true;
}

std::optional<std::string> TiffDirectoryEditor::Save(std::size_t limit) const {
    // Zeroing happens in the copy, and no offsets shift, so everything that stays keeps its place.
    std::string out = m_tiff;
    for (const auto& [from, bytes] : m_erase)
        std::fill_n(out.begin() + from, bytes, '\0');
    // Pads to an even length, so each appended value and directory starts on a word boundary.
    const auto align = [&] {
        if (out.size() % 2)
            out.push_back('\0');
    };
    // Writes a directory at the end; returns its offset.
    const auto append = [&](const Directory& d, std::uint32_t exifOffset) -> std::uint32_t {
        // Rationals set here go before the directory.
        std::vector<std::uint32_t> rationalAt(d.Entries.size(), 0);
        // Each rational set here gets 8 bytes, numerator then denominator, placed before its
        // directory; rationalAt records where each one lies.
        for (std::size_t i = 0; i < d.Entries.size(); ++i)
            if (d.Entries[i].Own && d.Entries[i].Type == kRational) {
                align();
                rationalAt[i] = static_cast<std::uint32_t>(out.size());
                out.append(8, '\0');
                Write32(out, rationalAt[i], d.Entries[i].Rational[0]);
                Write32(out, rationalAt[i] + 4, d.Entries[i].Rational[1]);
            }
        align();
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        // The space is zeroed first, so a short written with Write16 leaves the entry's other two
        // value bytes at zero.
        out.append(2 + d.Entries.size() * kEntrySize + 4, '\0');
        Write16(out, offset, static_cast<std::uint16_t>(d.Entries.size()));
        for (std::size_t i = 0; i < d.Entries.size(); ++i) {
            const Entry& e = d.Entries[i];
            const std::size_t at = offset + 2 + i * kEntrySize;
            Write16(out, at, e.Tag);
            Write16(out, at + 2, e.Type);
            Write32(out, at + 4, e.Count);
            // An unchanged entry's Value goes back in the byte order it was read in, which
            // reproduces its original four bytes, so its out-of-line values are still found at
            // their old offsets.
            if (e.Tag == kExifPointer && exifOffset)
                Write32(out, at + 8, exifOffset);
            else if (e.Own && e.Type == kRational)
                Write32(out, at + 8, rationalAt[i]);
            else if (e.Own && e.Type == kShort)
                Write16(out, at + 8, static_cast<std::uint16_t>(e.Value));
            else if (e.Own)
                Write32(out, at + 8, e.Value);
            else
                Write32(out, at + 8, e.Value); // as read: the same bytes again
        }
        Write32(out, offset + 2 + d.Entries.size() * kEntrySize, d.Next);
        return offset;
    };
    // The EXIF directory is written first so its new offset is known when IFD0 is written. IFD0 is
    // rewritten whenever EXIF moved, because its pointer changes. The header's first-directory
    // offset at byte 4 then points at the new copy, and the old directories stay in place,
    // unreferenced.
    std::uint32_t exifOffset = 0;
    if (m_hasExif && m_exif.Changed)
        exifOffset = append(m_exif, 0);
    if (m_ifd0.Changed || exifOffset)
        Write32(out, 4, append(m_ifd0, exifOffset));
    // When the grown data exceeds the limit, no partial result is returned.
    if (out.size() > limit)
        return std::nullopt;
    return out;
}

} // namespace vantorel

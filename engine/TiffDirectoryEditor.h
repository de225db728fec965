// Edits an EXIF segment's TIFF structure without moving anything in it: changed directories are
// written anew at its end and the pointers to them changed, so that every offset into the data
// (maker notes, thumbnails, values stored out of line) stays valid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

class TiffDirectoryEditor {
public:
    // TIFF field types used here.
    static constexpr std::uint16_t kShort = 3, kLong = 4, kRational = 5;

    // `tiff` is the TIFF structure (after "Exif\0\0"). False when it cannot be read.
    bool Load(const std::string& tiff);

    // Sets a tag of IFD0 (ifd 0) or of the EXIF sub-directory (ifd 1) to one value of the type.
    // The EXIF sub-directory must exist for ifd 1 (tags there are skipped otherwise).
    void Set(int ifd, std::uint16_t tag, std::uint16_t type, std::uint32_t value, std::uint32_t denominator = 1);
    // Removes the GPS directory: its pointer, and its entries and values are overwritten with zeros.
    void RemoveGps();

    // The edited structure; nothing when it would be larger than `limit` bytes.
    std::optional<std::string> Save(std::size_t limit) const;

private:
    struct Entry {
        std::uint16_t Tag = 0;
        std::uint16_t Type = 0;
        std::uint32_t Count = 0;
        std::uint32_t Value = 0;     // the 4 bytes as stored (value or offset), in file byte order
        std::uint32_t Rational[2]{}; // a rational set here: stored out of line when saved
        bool Own = false;            // set here
    };
    struct Directory {
        std::uint32_t Offset = 0;
        std::vector<Entry> Entries;
        std::uint32_t Next = 0;
        bool Changed = false;
    };

    std::uint32_t Read32(std::size_t at) const;
    std::uint16_t Read16(std::size_t at) const;
    void Write32(std::string& out, std::size_t at, std::uint32_t v) const;
    void Write16(std::string& out, std::size_t at, std::uint16_t v) const;
    std::optional<Directory> ReadDirectory(std::uint32_t offset) const;
    std::size_t ValueBytes(const Entry& e) const;

    std::string m_tiff;
    bool m_little = true;
    Directory m_ifd0, m_exif;
    bool m_hasExif = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_erase; // byte ranges to zero
};

} // namespace vantorel

// EXIF glue over Exiv2.
#include "ExifGlue.h"

#include "TiffDirectoryEditor.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <mutex>

namespace vantorel {

namespace {

// Every offset inside the TIFF structure counts from the first byte after these six header bytes,
// so each parse and write below starts at app1.data() + kExifHeaderSize.
constexpr std::size_t kExifHeaderSize = 6; // "Exif\0\0"
// A JPEG segment's 16-bit length field counts its own two bytes, so one APP1 payload holds at most
// 65535 - 2 bytes. Every result here is checked against this before it is returned.
constexpr std::size_t kMaxSegmentPayload = 65533;

// Needs more than 14 bytes: the six-byte header plus the 8-byte TIFF header (byte order, magic
// number, first directory offset). This keeps the size subtractions the callers make after the
// header from underflowing.
bool HasExifHeader(const std::string& app1) {
    return app1.size() > kExifHeaderSize + 8 && std::memcmp(app1.data(), "Exif\0\0", kExifHeaderSize) == 0;
}

// Exiv2's log level is global to the process. call_once sets it to mute exactly once, even when
// several threads parse at the same time.
void QuietExiv2() {
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// Parses the TIFF structure after the header. Returns false when Exiv2 cannot.
bool Decode(const std::string& app1, Exiv2::ExifData& data, Exiv2::ByteOrder& order, std::string* error) {
    // Checked first, so the pointer offset and the size subtraction below stay inside the string.
    if (!HasExifHeader(app1)) {
        if (error)
            *error = "not an EXIF segment";
        return false;
    }
    QuietExiv2();
    try {
        // The returned byte order is the one Encode must write back with. invalidByteOrder counts
        // as failure, and in that case `error` is left untouched.
        order = Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(app1.data()) + kExifHeaderSize,
                                          static_cast<std::uint32_t>(app1.size() - kExifHeaderSize));
        return order != Exiv2::invalidByteOrder;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return false;
    }
}

// The segment again with the tags of `data` (its header kept); nothing, with the reason, when Exiv2
// writes nothing or more than one segment holds. Exiv2 may throw.
std::optional<std::string> Encode(const std::string& app1, Exiv2::ByteOrder order, const Exiv2::ExifData& data,
                                  std::string* error) {
    Exiv2::Blob blob;
    // Exiv2 gets the original TIFF bytes along with the edited tags, so it starts from the
    // existing structure rather than from nothing.
    Exiv2::ExifParser::encode(blob, reinterpret_cast<const Exiv2::byte*>(app1.data()) + kExifHeaderSize,
                              static_cast<std::uint32_t>(app1.size() - kExifHeaderSize), order, data);
    // Example: a blob of 65528 bytes gives 65534 with the header and is refused. An empty blob is
    // reported as a write failure instead.
    if (blob.empty() || blob.size() + kExifHeaderSize > kMaxSegmentPayload) {
        if (error)
            *error = blob.empty() ? "EXIF data could not be written" : "EXIF data would not fit in one segment";
        return std::nullopt;
    }
    std::string out(app1.data(), kExifHeaderSize);
    out.append(reinterpret_cast<const char*>(blob.data()), blob.size());
    return out;
}

// The segment with `edit` applied to its TIFF structure in place (nothing moves, so maker notes and
// thumbnails, which point into the data, stay whole); nothing when the structure cannot be read or
// the result would not fit, and Exiv2 is to write it anew instead.
std::optional<std::string> EditInPlace(const std::string& app1, const std::function<void(TiffDirectoryEditor&)>& edit) {
    TiffDirectoryEditor editor;
    // The editor sees the TIFF bytes alone, from offset 0. A missing header or a structure the
    // editor cannot load gives nothing, which sends the caller to its Exiv2 path.
    if (!HasExifHeader(app1) || !editor.Load(app1.substr(kExifHeaderSize)))
        return std::nullopt;
    edit(editor);
    // The limit is the room left after the header (65533 - 6 = 65527 bytes), so putting the header
    // back keeps the result within one segment.
    auto tiff = editor.Save(kMaxSegmentPayload - kExifHeaderSize);
    if (!tiff)
        return std::nullopt;
    return app1.substr(0, kExifHeaderSize) + *tiff;
}

// Reads only the first component. An absent tag, an empty value, a zero denominator and a zero or
// negative numerator all give 0, the "absent" value of ExifFields. For example, 300/1 gives 300.0,
// while 72/0 and -1/1 give 0.
double RationalValue(const Exiv2::ExifData& data, const char* key) {
    const auto it = data.findKey(Exiv2::ExifKey(key));
    if (it == data.end() || it->count() == 0)
        return 0;
    const Exiv2::Rational r = it->toRational(0);
    if (r.second == 0 || r.first <= 0)
        return 0;
    return static_cast<double>(r.first) / r.second;
}

// Reads only the first component, and only from the four integer types. Any other type gives 0
// rather than a converted value.
long IntegerValue(const Exiv2::ExifData& data, const char* key) {
    const auto it = data.findKey(Exiv2::ExifKey(key));
    if (it == data.end() || it->count() == 0)
        return 0;
    const Exiv2::TypeId type = it->typeId();
    if (type != Exiv2::unsignedShort && type != Exiv2::unsignedLong && type != Exiv2::signedShort &&
        type != Exiv2::signedLong)
        return 0; // for example an orientation stored as text
    return it->toLong(0);
}

// Each orientation as the linear part of its upright transform (x' = a x + b y, y' = c x + d y).
struct Matrix {
    // Entries are -1, 0 or 1, with exactly one non-zero entry in each row and column, so each
    // matrix permutes the axes and may flip them.
    int a, b, c, d;
    bool operator==(const Matrix&) const = default;
};
// Indexed directly by the EXIF orientation value; entry 0 only pads the table so that value o sits
// at index o. The eight entries are all the signed 2x2 permutation matrices, so the product of any
// two of them is again in the table.
constexpr std::array<Matrix, 9> kOrientationMatrix = {{
    {1, 0, 0, 1},   // (unused)
    {1, 0, 0, 1},   // 1 identity
    {-1, 0, 0, 1},  // 2 flip horizontal
    {-1, 0, 0, -1}, // 3 rotate 180
    {1, 0, 0, -1},  // 4 flip vertical
    {0, 1, 1, 0},   // 5 transpose
    {0, -1, 1, 0},  // 6 rotate 90 clockwise
    {0, -1, -1, 0}, // 7 transverse
    {0, 1, -1, 0},  // 8 rotate 270 clockwise
}};

Matrix Multiply(const Matrix& m, const Matrix& n) {
    // Ordinary product m times n: applied to a point, the result applies n first and then m.
    return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c, m.c * n.b + m.d * n.d};
}

// Starts at 1, so the identity placeholder at index 0 is never returned. Because products of table
// entries stay in the table, the fallback of 1 is not reached for them.
int OrientationOf(const Matrix& m) {
    for (int o = 1; o <= 8; ++o)
        if (kOrientationMatrix[static_cast<std::size_t>(o)] == m)
            return o;
    return 1;
}

} // namespace

// No error string is passed because a failure here only becomes an empty result.
std::optional<ExifFields> ReadExifFields(const std::string& app1) {
    Exiv2::ExifData data;
    Exiv2::ByteOrder order;
    if (!Decode(app1, data, order, nullptr))
        return std::nullopt;
    // ExifKey and the value conversions can throw on keys or data Exiv2 rejects; any such throw
    // becomes an empty result.
    try {
        ExifFields fields;
        fields.XResolution = RationalValue(data, "Exif.Image.XResolution");
        fields.YResolution = RationalValue(data, "Exif.Image.YResolution");
        fields.ResolutionUnit = static_cast<int>(IntegerValue(data, "Exif.Image.ResolutionUnit"));
        const long orientation = IntegerValue(data, "Exif.Image.Orientation");
        // Values outside 1..8 become 0, the "absent or invalid" marker: 9 and 0 both give 0, while
        // 6 stays 6.
        fields.Orientation = orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 0;
        return fields;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> RemoveExifLocation(const std::string& app1, std::string* error) {
    // The GPS directory and its values are overwritten with zeros; nothing else moves.
    if (auto edited = EditInPlace(app1, [](TiffDirectoryEditor& editor) { editor.RemoveGps(); }))
        return edited;
    // Reached only when the in-place edit gave nothing. Exiv2 then writes the whole structure
    // again from its parsed tags.
    Exiv2::ExifData data;
    Exiv2::ByteOrder order;
    if (!Decode(app1, data, order, error))
        return std::nullopt;
    try {
        // erase returns the iterator after the removed tag, so the loop advances by hand only when
        // it keeps a tag.
        for (auto it = data.begin(); it != data.end();) {
            // The pointer tag in the first directory goes along with the GPSInfo group it points
            // to.
            if (it->groupName() == "GPSInfo" || it->key() == "Exif.Image.GPSTag")
                it = data.erase(it);
            else
                ++it;
        }
        return Encode(app1, order, data, error);
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

std::optional<std::string> RemoveXmpLocation(const std::string& app1, std::string* error) {
    // Built with an explicit length so the trailing NUL is part of the 29 bytes compared. A
    // shorter payload compares unequal and is refused.
    static const std::string header("http://ns.adobe.com/xap/1.0/\0", 29);
    if (app1.compare(0, header.size(), header) != 0) {
        if (error)
            *error = "not an XMP segment";
        return std::nullopt;
    }
    QuietExiv2();
    try {
        Exiv2::XmpData data;
        // XmpParser::decode reports failure by a non-zero return, apart from the exceptions caught
        // below.
        if (Exiv2::XmpParser::decode(data, app1.substr(header.size())) != 0) {
            if (error)
                *error = "the XMP packet cannot be read";
            return std::nullopt;
        }
        // A key goes when it starts with one of the prefixes, so every field under a listed
        // property goes with it. For example, "Xmp.exif.GPSLatitude" and "Xmp.photoshop.City" both
        // match.
        const auto located = [](const std::string& key) {
            static const char* const kPrefixes[] = {"Xmp.exif.GPS",
                                                    "Xmp.photoshop.City",
                                                    "Xmp.photoshop.State",
                                                    "Xmp.photoshop.Country",
                                                    "Xmp.iptc.Location",
                                                    "Xmp.iptc.CountryCode",
                                                    "Xmp.iptcExt.LocationCreated",
                                                    "Xmp.iptcExt.LocationShown"};
            for (const char* prefix : kPrefixes)
                if (key.rfind(prefix, 0) == 0)
                    return true;
            return false;
        };
        for (auto it = data.begin(); it != data.end();) {
            if (located(it->key()))
                it = data.erase(it);
            else
                ++it;
        }
        std::string packet;
        // The packet is written without its xpacket wrapper. A failed write and a packet too large
        // for one segment give the same reason.
        if (Exiv2::XmpParser::encode(packet, data, Exiv2::XmpParser::omitPacketWrapper) != 0 ||
            packet.size() + header.size() > kMaxSegmentPayload) {
            if (error)
                *error = "the XMP packet could not be written";
            return std::nullopt;
        }
        return header + packet;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

// Both paths set the same eight values: width and height twice (the first directory's and the EXIF
// pixel dimensions), orientation, both resolutions, and the unit.
std::optional<std::string> UpdateExif(const std::string& app1, const ExifUpdate& u, std::string* error) {
    // In place where the structure can be read: nothing moves, so maker notes and thumbnails,
    // which point into the data, stay whole. Exiv2 writes the rest anew.
    if (auto edited = EditInPlace(app1, [&u](TiffDirectoryEditor& editor) {
            using E = TiffDirectoryEditor;
            editor.Set(0, 0x0100, E::kLong, static_cast<std::uint32_t>(u.Width));  // ImageWidth
            editor.Set(0, 0x0101, E::kLong, static_cast<std::uint32_t>(u.Height)); // ImageLength
            editor.Set(0, 0x0112, E::kShort, static_cast<std::uint32_t>(u.Orientation));
            // Resolutions are written as a whole number over 1 (96 becomes 96/1), so a fractional
            // resolution cannot be expressed through ExifUpdate.
            editor.Set(0, 0x011A, E::kRational, static_cast<std::uint32_t>(u.XResolution), 1);
            editor.Set(0, 0x011B, E::kRational, static_cast<std::uint32_t>(u.YResolution), 1);
            editor.Set(0, 0x0128, E::kShort, static_cast<std::uint32_t>(u.ResolutionUnit));
            editor.Set(1, 0xA002, E::kLong, static_cast<std::uint32_t>(u.Width));  // PixelXDimension
            editor.Set(1, 0xA003, E::kLong, static_cast<std::uint32_t>(u.Height)); // PixelYDimension
        }))
        return edited;
    Exiv2::ExifData data;
    Exiv2::ByteOrder order;
    if (!Decode(app1, data, order, error))
        return std::nullopt;
    try {
        // ExifData's operator[] adds the key when it is missing, so tags absent from the input are
        // created and present ones are overwritten.
        data["Exif.Image.ResolutionUnit"] = static_cast<std::uint16_t>(u.ResolutionUnit);
        data["Exif.Image.XResolution"] = Exiv2::URational(static_cast<std::uint32_t>(u.XResolution), 1);
        data["Exif.Image.YResolution"] = Exiv2::URational(static_cast<std::uint32_t>(u.YResolution), 1);
        data["Exif.Image.ImageWidth"] = static_cast<std::uint32_t>(u.Width);
        data["Exif.Image.ImageLength"] = static_cast<std::uint32_t>(u.Height);
        data["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(u.Width);
        data["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(u.Height);
        data["Exif.Image.Orientation"] = static_cast<std::uint16_t>(u.Orientation);
        return Encode(app1, order, data, error);
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

std::optional<std::string> ExifOfTiffFile(const std::string& path, std::string* error) {
    QuietExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(path);
        // Any other image type is refused. Failures while opening or reading arrive as exceptions
        // and are caught below.
        if (!image.get() || image->imageType() != Exiv2::ImageType::tiff) {
            if (error)
                *error = "not a TIFF file";
            return std::nullopt;
        }
        image->readMetadata();
        const Exiv2::ExifData& all = image->exifData();
        // Of the first directory, what describes the picture rather than how its pixels are stored.
        static const std::array<const char*, 12> kDescriptive = {
            "Make",        "Model",       "DateTime",       "Orientation",
            "Software",    "Artist",      "Copyright",      "ImageDescription",
            "XResolution", "YResolution", "ResolutionUnit", "HostComputer"};
        Exiv2::ExifData kept;
        // Becomes true once any tag of the Photo, GPSInfo or Iop groups is seen, or Make, Model or
        // DateTime of the first directory. The other descriptive tags alone do not count.
        bool camera = false;
        for (const Exiv2::Exifdatum& datum : all) {
            const std::string group = datum.groupName();
            if (group == "Image") {
                // Tags of the first directory that are not in kDescriptive are skipped.
                if (std::find(kDescriptive.begin(), kDescriptive.end(), datum.tagName()) == kDescriptive.end())
                    continue;
                camera =
                    camera || datum.tagName() == "Make" || datum.tagName() == "Model" || datum.tagName() == "DateTime";
            } else if (group == "Photo" || group == "GPSInfo" || group == "Iop") {
                camera = true;
            } else {
                continue; // maker notes, thumbnails and sub-images stay with the TIFF
            }
            kept.add(datum);
        }
        // Returns an empty string, not nothing. A TIFF with only, say, Orientation and resolutions
        // has no camera data, which counts as success with nothing to copy.
        if (!camera)
            return std::string();
        Exiv2::Blob blob;
        // No original bytes are passed, so Exiv2 builds the structure from `kept` alone. The
        // file's byte order is kept when known, and little-endian is used otherwise.
        Exiv2::ExifParser::encode(
            blob, image->byteOrder() == Exiv2::invalidByteOrder ? Exiv2::littleEndian : image->byteOrder(), kept);
        // The six header bytes are counted although they are not returned, so the caller can put
        // "Exif\0\0" in front and still fit one segment.
        if (blob.empty() || blob.size() + kExifHeaderSize > kMaxSegmentPayload) {
            if (error)
                *error = blob.empty() ? "its EXIF data could not be written" : "its EXIF data is too large";
            return std::nullopt;
        }
        return std::string(reinterpret_cast<const char*>(blob.data()), blob.size());
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

// print(&data) lets Exiv2 interpret values that depend on other tags of the same data.
std::vector<std::string> ListExifTags(const std::string& app1) {
    std::vector<std::string> lines;
    Exiv2::ExifData data;
    Exiv2::ByteOrder order;
    if (!Decode(app1, data, order, nullptr))
        return lines;
    try {
        for (const Exiv2::Exifdatum& datum : data)
            lines.push_back(datum.key() + "=" + datum.print(&data));
    } catch (const std::exception&) {
        // A throw while printing keeps the lines gathered so far.
        return lines;
    }
    return lines;
}

// Out-of-range values count as 1, the identity. The product applies first's transform and then
// then's. For example, 6 then 6 gives [[-1,0],[0,-1]], orientation 3, and 6 then 8 gives 1.
int ComposeOrientations(int first, int then) {
    if (first < 1 || first > 8)
        first = 1;
    if (then < 1 || then > 8)
        then = 1;
    return OrientationOf(Multiply(kOrientationMatrix[static_cast<std::size_t>(then)],
                                  kOrientationMatrix[static_cast<std::size_t>(first)]));
}

// Tries each orientation until composing gives the identity. 6 gives 8, 8 gives 6, and 2, 3, 4, 5
// and 7 are their own inverses. Out-of-range input counts as 1 and returns 1.
int InverseOrientation(int orientation) {
    for (int o = 1; o <= 8; ++o)
        if (ComposeOrientations(orientation, o) == 1)
            return o;
    return 1;
}

// Rotation codes 1, 2 and 3 map to orientations 6, 8 and 3. The code 0 and any unknown code give
// 1, no change.
int OrientationOfRotation(int rotationCode) {
    switch (rotationCode) {
    case 1:
        return 6;
    case 2:
        return 8;
    case 3:
        return 3;
    default:
        return 1;
    }
}

} // namespace vantorel

// The IPTC record of a Photoshop APP13 segment: resource blocks ("8BIM", a 16-bit id, an even-padded
// Pascal name, a 32-bit size, the data padded to even), the record in resource 0x0404 as datasets
// (0x1C, record, dataset, a 16-bit size or an extended size).
#include "IptcLocation.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vantorel {

namespace {

constexpr char kHeader[] = "Photoshop 3.0";
constexpr std::uint16_t kIptcRecord = 0x0404;
constexpr std::uint16_t kIptcDigest = 0x0425;

std::uint32_t BigEndian(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return value;
}

void PutBigEndian(std::string& s, std::size_t at, std::uint32_t value) {
    for (int i = 3; i >= 0; --i, value >>= 8)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
}

bool Located(int record, int dataset) {
    if (record != 2)
        return false;
    switch (dataset) {
    case 26:  // content location code
    case 27:  // content location name
    case 90:  // city
    case 92:  // sub-location
    case 95:  // province or state
    case 100: // country code
    case 101: // country name
        return true;
    default:
        return false;
    }
}

// The record without its location datasets; nothing when a dataset runs past the record.
std::optional<std::string> CleanRecord(const std::string& record, bool& changed) {
    std::string kept;
    for (std::size_t at = 0; at < record.size();) {
        if (static_cast<std::uint8_t>(record[at]) != 0x1C) {
            // Padding after the last dataset (Photoshop pads with zeros): kept as it is.
            if (record.find_first_not_of('\0', at) != std::string::npos)
                return std::nullopt;
            kept.append(record, at, std::string::npos);
            break;
        }
        if (at + 5 > record.size())
            return std::nullopt;
        const int number = static_cast<std::uint8_t>(record[at + 1]);
        const int dataset = static_cast<std::uint8_t>(record[at + 2]);
        std::size_t header = 5;
        std::uint64_t size = BigEndian(record, at + 3, 2);
        if (size & 0x8000) { // extended: the low bits count the size's own bytes
            const std::size_t bytes = size & 0x7FFF;
            if (bytes == 0 || bytes > 4 || at + 5 + bytes > record.size())
                return std::nullopt;
            size = BigEndian(record, at + 5, static_cast<int>(bytes));
            header += bytes;
        }
        if (at + header + size > record.size())
            return std::nullopt;
        if (Located(number, dataset))
            changed = true;
        else
            kept.append(record, at, header + static_cast<std::size_t>(size));
        at += header + static_cast<std::size_t>(size);
    }
    return kept;
}

} // namespace

std::optional<std::string> RemoveIptcLocation(const std::string& app13, std::string* error) {
    const auto fail = [error](const char* reason) -> std::optional<std::string> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const std::size_t headerSize = sizeof kHeader; // with its NUL
    if (app13.size() < headerSize || app13.compare(0, headerSize, std::string(kHeader, headerSize)) != 0)
        return fail("not a Photoshop segment");
    struct Block {
        std::size_t start, end; // of the whole block in the payload
        std::uint16_t id;
        std::size_t data, size; // where the data starts, and its size
    };
    std::vector<Block> blocks;
    std::size_t at = headerSize;
    while (at < app13.size()) {
        if (app13.size() - at < 12 || app13.compare(at, 4, "8BIM") != 0) {
            if (app13.find_first_not_of('\0', at) == std::string::npos)
                break; // zero padding at the end
            return fail("an image resource block cannot be read");
        }
        const auto id = static_cast<std::uint16_t>(BigEndian(app13, at + 4, 2));
        const std::size_t nameLength = static_cast<std::uint8_t>(app13[at + 6]);
        const std::size_t nameField = (1 + nameLength + 1) & ~std::size_t{1};
        const std::size_t sizeAt = at + 6 + nameField;
        if (sizeAt + 4 > app13.size())
            return fail("an image resource block is cut short");
        const std::size_t size = BigEndian(app13, sizeAt, 4);
        const std::size_t data = sizeAt + 4;
        if (size > app13.size() - data)
            return fail("an image resource block is cut short");
        const std::size_t end = std::min(app13.size(), data + size + (size & 1));
        blocks.push_back({at, end, id, data, size});
        at = end;
    }
    bool changed = false;
    std::vector<std::optional<std::string>> records(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].id == kIptcRecord) {
            records[i] = CleanRecord(app13.substr(blocks[i].data, blocks[i].size), changed);
            if (!records[i])
                return fail("the IPTC record cannot be read");
        }
    if (!changed)
        return app13;
    std::string out = app13.substr(0, headerSize);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        if (b.id == kIptcDigest)
            continue; // the digest of the record no longer matches it
        if (!records[i]) {
            out.append(app13, b.start, b.end - b.start);
            continue;
        }
        const std::string& record = *records[i];
        const std::size_t sizeAt = out.size() + (b.data - b.start) - 4;
        out.append(app13, b.start, b.data - b.start);
        PutBigEndian(out, sizeAt, static_cast<std::uint32_t>(record.size()));
        out += record;
        if (record.size() & 1)
            out += '\0';
    }
    out.append(app13, blocks.empty() ? headerSize : blocks.back().end, std::string::npos);
    return out;
}

} // namespace vantorel

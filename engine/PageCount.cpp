// Pages and frames of picture files.
#include "PageCount.h"

#include "PictureLoader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

namespace vantorel {

namespace {

// No picture this program reads has more; a chain that claims more is taken as this many.
constexpr int kMostPages = 1 << 16;

bool ReadAt(QIODevice& file, qint64 offset, void* to, qint64 size) {
    return offset >= 0 && file.seek(offset) && file.read(static_cast<char*>(to), size) == size;
}

// An unsigned number of `bytes` bytes in the file's byte order.
std::uint64_t Value(const std::uint8_t* p, int bytes, bool little) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[little ? bytes - 1 - i : i];
    return v;
}

int TiffPages(QIODevice& file) {
    std::array<std::uint8_t, 16> head{};
    if (!ReadAt(file, 0, head.data(), 8))
        return 1;
    const bool little = head[0] == 'I';
    if (head[0] != head[1] || (head[0] != 'I' && head[0] != 'M'))
        return 1;
    const std::uint64_t magic = Value(&head[2], 2, little);
    const bool big = magic == 43; // BigTIFF: 8-byte offsets and counts
    if (magic != 42 && !big)
        return 1;
    if (big && !ReadAt(file, 0, head.data(), 16))
        return 1;
    std::uint64_t offset = big ? Value(&head[8], 8, little) : Value(&head[4], 4, little);
    std::set<std::uint64_t> seen;
    int pages = 0;
    while (offset != 0 && pages < kMostPages && seen.insert(offset).second) {
        std::uint8_t count[8];
        if (!ReadAt(file, static_cast<qint64>(offset), count, big ? 8 : 2))
            break;
        const std::uint64_t entries = big ? Value(count, 8, little) : Value(count, 2, little);
        if (entries > 0xFFFF)
            break;
        ++pages;
        const std::uint64_t next = offset + (big ? 8 : 2) + entries * (big ? 20 : 12);
        std::uint8_t link[8];
        if (!ReadAt(file, static_cast<qint64>(next), link, big ? 8 : 4))
            break;
        offset = big ? Value(link, 8, little) : Value(link, 4, little);
    }
    return std::max(pages, 1);
}

// Skips a GIF's data sub-blocks (a length byte, that many bytes, to a zero length).
bool SkipSubBlocks(QIODevice& file) {
    for (;;) {
        char length;
        if (!file.getChar(&length))
            return false;
        if (length == 0)
            return true;
        if (!file.seek(file.pos() + static_cast<std::uint8_t>(length)))
            return false;
    }
}

int GifFrames(QIODevice& file) {
    std::uint8_t screen[13];
    if (!ReadAt(file, 0, screen, 13))
        return 1;
    qint64 position = 13;
    if (screen[10] & 0x80)
        position += 3LL << ((screen[10] & 7) + 1); // the global colour table
    if (!file.seek(position))
        return 1;
    int frames = 0;
    while (frames < kMostPages) {
        char block;
        if (!file.getChar(&block) || block == 0x3B) // the trailer
            break;
        if (block == 0x21) { // an extension: its label, then sub-blocks
            char label;
            if (!file.getChar(&label) || !SkipSubBlocks(file))
                break;
        } else if (block == 0x2C) { // an image: descriptor, local colour table, LZW size, data
            std::uint8_t descriptor[9];
            if (file.read(reinterpret_cast<char*>(descriptor), 9) != 9)
                break;
            ++frames;
            if (descriptor[8] & 0x80 && !file.seek(file.pos() + (3LL << ((descriptor[8] & 7) + 1))))
                break;
            char lzw;
            if (!file.getChar(&lzw) || !SkipSubBlocks(file))
                break;
        } else {
            break; // not a GIF block: what follows is not counted
        }
    }
    return std::max(frames, 1);
}

int PngFrames(QIODevice& file) {
    qint64 position = 8;
    for (int chunk = 0; chunk < 4096; ++chunk) { // acTL comes before the first IDAT
        std::uint8_t head[8];
        if (!ReadAt(file, position, head, 8))
            break;
        const std::uint64_t length = Value(head, 4, false);
        if (std::equal(head + 4, head + 8, "IDAT") || std::equal(head + 4, head + 8, "IEND"))
            break;
        if (std::equal(head + 4, head + 8, "acTL") && length >= 8) {
            std::uint8_t frames[4];
            if (!ReadAt(file, position + 8, frames, 4))
                break;
            return static_cast<int>(std::clamp<std::uint64_t>(Value(frames, 4, false), 1, kMostPages));
        }
        position += 12 + static_cast<qint64>(length);
    }
    return 1;
}

int WebpFrames(QIODevice& file) {
    std::uint8_t riff[12];
    if (!ReadAt(file, 0, riff, 12) || !std::equal(riff, riff + 4, "RIFF") || !std::equal(riff + 8, riff + 12, "WEBP"))
        return 1;
    qint64 position = 12;
    int frames = 0;
    while (frames < kMostPages) {
        std::uint8_t head[8];
        if (!ReadAt(file, position, head, 8))
            break;
        if (std::equal(head, head + 4, "ANMF"))
            ++frames;
        const qint64 size = static_cast<qint64>(Value(head + 4, 4, true));
        position += 8 + size + (size & 1); // chunks are padded to even sizes
    }
    return std::max(frames, 1);
}

} // namespace

int CountPages(QIODevice& file, PictureFormatKind format) {
    switch (format) {
    case PictureFormatKind::kTiff:
        return TiffPages(file);
    case PictureFormatKind::kGif:
        return GifFrames(file);
    case PictureFormatKind::kPng:
        return PngFrames(file);
    case PictureFormatKind::kWebp:
        return WebpFrames(file);
    default:
        return 1;
    }
}

} // namespace vantorel

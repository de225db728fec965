// The location datasets taken out of a Photoshop segment's IPTC record, on segments built here.
#include "IptcLocation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::string BigEndian(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string Dataset(int record, int number, const std::string& value) {
    return std::string{'\x1C', static_cast<char>(record), static_cast<char>(number)} +
           BigEndian(static_cast<std::uint32_t>(value.size()), 2) + value;
}

// An image resource block with an empty name; odd data is padded to even.
std::string Block(std::uint16_t id, const std::string& data) {
    std::string out =
        "8BIM" + BigEndian(id, 2) + std::string(2, '\0') + BigEndian(static_cast<std::uint32_t>(data.size()), 4) + data;
    if (data.size() & 1)
        out += '\0';
    return out;
}

const std::string kHeader("Photoshop 3.0\0", 14);

} // namespace

TEST(IptcLocation, TheLocationGoesAndEverythingElseStays) {
    const std::string keywords = Dataset(2, 25, "holiday"), author = Dataset(2, 80, "Ann");
    const std::string other = Block(0x03ED, std::string(16, 'r')); // resolution info
    const std::string record = Dataset(1, 90, "\x1B%G") + keywords + Dataset(2, 90, "Lyon") + author +
                               Dataset(2, 101, "France") + Dataset(2, 27, "Old town") + Dataset(2, 100, "FRA");
    const std::string segment =
        kHeader + other + Block(0x0404, record) + Block(0x0425, std::string(16, 'd')) + Block(0x0422, "x");
    const auto cleaned = vantorel::RemoveIptcLocation(segment);
    ASSERT_TRUE(cleaned);
    // The record keeps its other datasets (of record 1 too); the digest no longer matches and goes.
    const std::string expectedRecord = Dataset(1, 90, "\x1B%G") + keywords + author;
    EXPECT_EQ(*cleaned, kHeader + other + Block(0x0404, expectedRecord) + Block(0x0422, "x"));
    // A record without a location is returned as it was, digest and all.
    const std::string plain = kHeader + Block(0x0404, keywords) + Block(0x0425, std::string(16, 'd'));
    EXPECT_EQ(vantorel::RemoveIptcLocation(plain), plain);
    // An extended-size dataset (its size in the bytes that follow) is read past.
    const std::string big(40000, 'c');
    const std::string extended = std::string{'\x1C', 2, 120} + BigEndian(0x8004, 2) + BigEndian(40000, 4) + big;
    const auto withCaption = vantorel::RemoveIptcLocation(kHeader + Block(0x0404, extended + Dataset(2, 90, "Lyon")));
    ASSERT_TRUE(withCaption);
    EXPECT_EQ(*withCaption, kHeader + Block(0x0404, extended));
}

TEST(IptcLocation, SegmentsThatCannotBeReadAreRefused) {
    const std::string record = Dataset(2, 90, "Lyon");
    const std::string whole = kHeader + Block(0x0404, record);
    std::string runsPast = whole;
    const std::size_t recordStart = whole.size() - 1 - record.size(); // the record is padded to even
    runsPast[recordStart + 4] = 9;                                    // the city's size: past the record's end
    for (const std::string& bad : {std::string("Exif\0\0", 6), whole.substr(0, whole.size() - 2),
                                   kHeader + "8BIM\x04\x04", kHeader + "junk and more junk", runsPast}) {
        std::string error;
        EXPECT_FALSE(vantorel::RemoveIptcLocation(bad, &error));
        EXPECT_FALSE(error.empty());
    }
}

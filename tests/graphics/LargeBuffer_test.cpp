// The pool of large blocks: blocks whole and apart, memory reused without fresh pages, and never
// more held than was in use at one time.
#include "LargeBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace vantorel;

namespace {

constexpr std::size_t kMB = 1u << 20;

struct Held {
    std::uint8_t* memory;
    std::size_t bytes;
    std::uint8_t mark;
};

Held Take(std::size_t bytes, std::uint8_t mark) {
    auto* memory = static_cast<std::uint8_t*>(AllocateLarge(bytes));
    EXPECT_NE(memory, nullptr) << bytes;
    if (memory)
        std::memset(memory, mark, bytes);
    return {memory, bytes, mark};
}

// Every page of the block still holds its mark: no other block was placed over it.
bool Intact(const Held& h) {
    for (std::size_t i = 0; i < h.bytes; i += 4096)
        if (h.memory[i] != h.mark)
            return false;
    return h.memory[h.bytes - 1] == h.mark;
}

} // namespace

TEST(LargeBuffer, BlocksOfEverySizeAreWholeAndApart) {
    const std::size_t sizes[] = {1, 100 * 1024, 2 * kMB - 1, 2 * kMB, 2 * kMB + 1, 5 * kMB, 33 * kMB};
    std::vector<Held> held;
    std::uint8_t mark = 1;
    for (const std::size_t bytes : sizes)
        held.push_back(Take(bytes, mark++));
    for (const Held& h : held)
        EXPECT_TRUE(Intact(h)) << h.bytes;
    for (const Held& h : held)
        FreeLarge(h.memory);
    FreeLarge(nullptr);
}

TEST(LargeBuffer, FreedMemoryIsSplitJoinedAndGrownWithoutFreshPagesForWhatItHolds) {
    const Held first = Take(20 * kMB, 1);
    FreeLarge(first.memory);
    const std::size_t fresh = LargeBufferNow().FreshBytes;
    // Three smaller blocks are cut from the freed one.
    const Held a = Take(6 * kMB, 2), b = Take(8 * kMB, 3), c = Take(4 * kMB, 4);
    EXPECT_EQ(LargeBufferNow().FreshBytes, fresh);
    EXPECT_TRUE(Intact(a) && Intact(b) && Intact(c));
    FreeLarge(b.memory);
    FreeLarge(a.memory);
    FreeLarge(c.memory);
    // Joined again, the pieces hold the whole block.
    const Held again = Take(20 * kMB, 5);
    EXPECT_EQ(LargeBufferNow().FreshBytes, fresh);
    FreeLarge(again.memory);
    // A block larger than all that is pooled keeps the pages of the largest pooled one (at least the
    // 20 MB above): only the growth is fresh.
    const LargeBufferFigures before = LargeBufferNow();
    const std::size_t largerBytes = before.Pooled + before.InUse + 30 * kMB;
    const Held larger = Take(largerBytes, 6);
    EXPECT_LE(LargeBufferNow().FreshBytes, before.FreshBytes + largerBytes - 20 * kMB);
    EXPECT_TRUE(Intact(larger));
    FreeLarge(larger.memory);
}

TEST(LargeBuffer, NeverHoldsMoreThanTheMostInUseAndBlocksStayIntact) {
    std::mt19937 random(7);
    std::vector<Held> held;
    std::uint8_t mark = 1;
    for (int step = 0; step < 300; ++step) {
        if (held.size() < 4 && (held.empty() || random() % 3 != 0)) {
            held.push_back(Take((1 + random() % 24) * kMB + random() % kMB, mark));
            mark = static_cast<std::uint8_t>(mark % 250 + 1);
        } else {
            const std::size_t i = random() % held.size();
            ASSERT_TRUE(Intact(held[i])) << "step " << step;
            FreeLarge(held[i].memory);
            held.erase(held.begin() + static_cast<long>(i));
        }
        const LargeBufferFigures now = LargeBufferNow();
        ASSERT_LE(now.InUse + now.Pooled, now.MostInUse) << "step " << step;
    }
    for (const Held& h : held) {
        EXPECT_TRUE(Intact(h));
        FreeLarge(h.memory);
    }
}

TEST(LargeBuffer, ImpossibleSizesAreRefusedWithNull) {
    for (const std::size_t bytes : {std::size_t{1} << 60, SIZE_MAX / 2 + 1, SIZE_MAX})
        EXPECT_EQ(AllocateLarge(bytes), nullptr) << bytes;
}

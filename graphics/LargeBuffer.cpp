// Pooled memory on huge pages.
#include "LargeBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vantorel {

#if defined(__linux__)

namespace {

constexpr std::size_t kHugePage = 2u << 20;
// Freed memory kept for the next picture, so that a batch or live recompression does not make the
// kernel clear tens of megabytes of fresh pages for every file (on virtual machines that costs
// about as much as decoding them).
constexpr std::size_t kPoolBytes = 256u << 20;

struct Block {
    std::uint8_t* memory;
    std::size_t bytes; // a multiple of kHugePage
};

// A place of `bytes` (a multiple of kHugePage) at a huge-page boundary, mapped with `protection`;
// null when the address space or memory is short.
std::uint8_t* MapAligned(std::size_t bytes, int protection) {
    void* mapped = ::mmap(nullptr, bytes + kHugePage, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto* start = static_cast<std::uint8_t*>(mapped);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
    auto* aligned = start + ((kHugePage - address % kHugePage) % kHugePage);
    if (aligned > start)
        ::munmap(start, static_cast<std::size_t>(aligned - start));
    if (const std::size_t tail = static_cast<std::size_t>(start + bytes + kHugePage - (aligned + bytes)); tail > 0)
        ::munmap(aligned + bytes, tail);
    return aligned;
}

std::uint8_t* MapFresh(std::size_t bytes) {
    std::uint8_t* memory = MapAligned(bytes, PROT_READ | PROT_WRITE);
#if defined(MADV_HUGEPAGE)
    if (memory)
        ::madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    return memory;
}

// Moves the block's pages to a new place of `bytes`, the rest of it fresh; null (the block left as
// it was) when that cannot be done.
std::uint8_t* Grow(const Block& block, std::size_t bytes) {
    std::uint8_t* place = MapAligned(bytes, PROT_NONE);
    if (!place)
        return nullptr;
    void* moved = ::mremap(block.memory, block.bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, place);
    if (moved == MAP_FAILED) {
        ::munmap(place, bytes);
        return nullptr;
    }
#if defined(MADV_HUGEPAGE)
    ::madvise(moved, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<std::uint8_t*>(moved);
}

// Blocks of at least a huge page come from the pool. A request takes the smallest pooled block
// that holds it (the rest of that block stays pooled), or else grows the largest one (only the
// growth is fresh memory), or else maps fresh memory. Blocks in use and pooled together never
// exceed the most that was in use at one time: before the process grows, pooled memory goes back
// to the system, so a batch of two workers holds what its two largest pictures need at once, not
// that plus a pool of what earlier pictures left.
struct Pool {
    std::mutex mutex;
    std::vector<Block> free; // by address; neighbours are joined
    std::size_t freeBytes = 0;
    std::unordered_map<void*, std::size_t> used; // the blocks handed out, with their sizes
    std::size_t usedBytes = 0;
    std::size_t mostUsed = 0;
    std::size_t freshBytes = 0;

    void TakeFree(std::size_t i) {
        freeBytes -= free[i].bytes;
        free.erase(free.begin() + static_cast<long>(i));
    }

    void Unmap(std::size_t i) {
        ::munmap(free[i].memory, free[i].bytes);
        TakeFree(i);
    }

    // Gives pooled blocks (other than free[keep]) back, smallest first, until `more` bytes would
    // not take the process above its largest use so far. Returns keep's new index.
    std::size_t MakeRoom(std::size_t more, std::size_t keep = SIZE_MAX) {
        while (usedBytes + freeBytes + more > std::max(mostUsed, usedBytes + more)) {
            std::size_t smallest = SIZE_MAX;
            for (std::size_t i = 0; i < free.size(); ++i)
                if (i != keep && (smallest == SIZE_MAX || free[i].bytes < free[smallest].bytes))
                    smallest = i;
            if (smallest == SIZE_MAX)
                break;
            Unmap(smallest);
            if (keep != SIZE_MAX && smallest < keep)
                --keep;
        }
        return keep;
    }

    void HandOut(std::uint8_t* memory, std::size_t bytes) {
        used.emplace(memory, bytes);
        usedBytes += bytes;
        mostUsed = std::max(mostUsed, usedBytes);
    }

    void* Allocate(std::size_t bytes) {
        std::size_t fit = SIZE_MAX, largest = SIZE_MAX;
        for (std::size_t i = 0; i < free.size(); ++i) {
            if (free[i].bytes >= bytes && (fit == SIZE_MAX || free[i].bytes < free[fit].bytes))
                fit = i;
            if (largest == SIZE_MAX || free[i].bytes > free[largest].bytes)
                largest = i;
        }
        if (fit != SIZE_MAX) {
            Block& block = free[fit];
            std::uint8_t* memory = block.memory;
            if (block.bytes == bytes) {
                TakeFree(fit);
            } else {
                block.memory += bytes;
                block.bytes -= bytes;
                freeBytes -= bytes;
            }
            HandOut(memory, bytes);
            return memory;
        }
        if (largest != SIZE_MAX) {
            largest = MakeRoom(bytes - free[largest].bytes, largest);
            const Block block = free[largest];
            if (std::uint8_t* memory = Grow(block, bytes)) {
                TakeFree(largest);
                freshBytes += bytes - block.bytes;
                HandOut(memory, bytes);
                return memory;
            }
        }
        MakeRoom(bytes);
        std::uint8_t* memory = MapFresh(bytes);
        if (!memory)
            return nullptr;
        freshBytes += bytes;
        HandOut(memory, bytes);
        return memory;
    }

    // False when the block is not one of the pool's.
    bool Free(void* pointer) {
        const auto it = used.find(pointer);
        if (it == used.end())
            return false;
        Block block{static_cast<std::uint8_t*>(pointer), it->second};
        used.erase(it);
        usedBytes -= block.bytes;
        if (block.bytes > kPoolBytes) {
            ::munmap(block.memory, block.bytes);
            return true;
        }
        auto at = std::lower_bound(free.begin(), free.end(), block,
                                   [](const Block& a, const Block& b) { return a.memory < b.memory; });
        // Joined with the pooled neighbours it touches, so that a later larger request finds it whole.
        if (at != free.begin() && std::prev(at)->memory + std::prev(at)->bytes == block.memory) {
            --at;
            at->bytes += block.bytes;
        } else {
            at = free.insert(at, block);
        }
        freeBytes += block.bytes;
        if (const auto next = std::next(at); next != free.end() && at->memory + at->bytes == next->memory) {
            at->bytes += next->bytes;
            free.erase(next);
        }
        while (freeBytes > kPoolBytes) {
            std::size_t smallest = 0;
            for (std::size_t i = 1; i < free.size(); ++i)
                if (free[i].bytes < free[smallest].bytes)
                    smallest = i;
            Unmap(smallest);
        }
        return true;
    }

    ~Pool() {
        for (const Block& b : free)
            ::munmap(b.memory, b.bytes);
    }
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

} // namespace

void* AllocateLarge(std::size_t bytes) {
    if (bytes < kHugePage)
        return std::malloc(bytes > 0 ? bytes : 1);
    if (bytes > SIZE_MAX / 2)
        return nullptr;
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.Allocate(rounded);
}

void FreeLarge(void* block) {
    if (!block)
        return;
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.Free(block))
            return;
    }
    std::free(block);
}

LargeBufferFigures LargeBufferNow() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return {pool.usedBytes, pool.freeBytes, pool.mostUsed, pool.freshBytes};
}

#else

void* AllocateLarge(std::size_t bytes) {
    return std::malloc(bytes > 0 ? bytes : 1);
}

void FreeLarge(void* block) {
    std::free(block);
}

LargeBufferFigures LargeBufferNow() {
    return {};
}

#endif

} // namespace vantorel

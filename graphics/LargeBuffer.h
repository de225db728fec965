// Memory for big pixel and coefficient planes: on huge pages, and kept in a process-wide pool when
// freed, because on virtual machines every first touch of a page is a costly fault and a picture of
// 12 megapixels touches ten thousand of them. The pool never makes the process larger than the most
// it has had in use at one time.
#pragma once

#include <cstddef>

namespace vantorel {

// A block of at least `bytes` (contents undefined), or null when memory is short. Thread-safe.
void* AllocateLarge(std::size_t bytes);
// Gives a block from AllocateLarge back (to the pool, up to 256 MB in all, else to the system).
// Null does nothing. Thread-safe.
void FreeLarge(void* block);

// What the pool holds (blocks of 2 MB and more), in bytes.
struct LargeBufferFigures {
    std::size_t InUse = 0;
    std::size_t Pooled = 0;     // freed and kept
    std::size_t MostInUse = 0;  // the largest InUse so far
    std::size_t FreshBytes = 0; // ever taken from the system (the pages it had to clear)
};
LargeBufferFigures LargeBufferNow();

} // namespace vantorel

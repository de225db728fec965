// The block rows of a coefficient store in the compact form, handed to the codec one iMCU row at a
// time in the plain form: expanded a few rows ahead on a thread of its own while the codec codes the
// rows before, so that the expansion adds nothing to the codec's single-threaded Huffman pass.
#pragma once

#include "CoefficientStore.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorel {

class CompactRowReader {
public:
    // `store` must be in the compact form and outlive the reader. Without a thread (none could be
    // started) each iMCU row is expanded when it is asked for.
    explicit CompactRowReader(const CoefficientStore& store);
    ~CompactRowReader();
    CompactRowReader(const CompactRowReader&) = delete;
    CompactRowReader& operator=(const CompactRowReader&) = delete;

    // Block rows [startRow, startRow + rows) of `component`, one whole iMCU row (VSamp block rows of
    // ArrayWidth blocks, one after another) valid until the iMCU row after the next is asked for.
    // The codec asks row after row, every component of a row before the next row; null for any other
    // order.
    std::int16_t* Rows(int component, int startRow, int rows);
    // Coefficients from one block row of `component` to the next in what Rows gives.
    std::size_t BlockRowSize(int component) const {
        return m_rowSize[static_cast<std::size_t>(component)] /
               static_cast<std::size_t>(m_store.Layout()[static_cast<std::size_t>(component)].VSamp);
    }

private:
    static constexpr int kRing = 3; // iMCU rows held: the one coded, and two expanded ahead

    std::int16_t* Slot(std::size_t component, int row);
    void Expand(int row);
    void Run();

    const CoefficientStore& m_store;
    int m_rows = 0;                                // iMCU rows of the picture
    std::vector<std::size_t> m_rowSize;            // coefficients of one iMCU row, per component
    std::vector<std::vector<std::int16_t>> m_ring; // per component, kRing iMCU rows
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_expanded = 0; // iMCU rows expanded
    int m_inUse = -1;   // the iMCU row the codec codes
    bool m_stop = false;
    std::thread m_helper;
};

} // namespace vantorel

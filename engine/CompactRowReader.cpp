// Expansion ahead of the codec: a ring of iMCU rows, the helper never more than kRing - 1 rows ahead
// of the row in use, so that it never writes the row the codec reads.
#include "CompactRowReader.h"

#include <system_error>

namespace vantorel {

// m_rows is the count of iMCU rows: component 0's block rows over its vertical sampling. A slot
// holds VSamp block rows of ArrayWidth 64-coefficient blocks. For example, VSamp 2 and ArrayWidth
// 40 give 5120 coefficients per slot and 15360 per ring.
CompactRowReader::CompactRowReader(const CoefficientStore& store) : m_store(store) {
    const std::vector<ComponentLayout>& layout = store.Layout();
    if (!layout.empty())
        m_rows = layout[0].ArrayHeight / layout[0].VSamp;
    for (const ComponentLayout& l : layout) {
        const std::size_t rowSize = static_cast<std::size_t>(l.VSamp) * static_cast<std::size_t>(l.ArrayWidth) * 64;
        m_rowSize.push_back(rowSize);
        m_ring.emplace_back(kRing * rowSize);
    }
    try {
        // The thread starts only after the ring is sized, because Run writes into it at once.
        m_helper = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // Expanded on demand instead.
    }
}

CompactRowReader::~CompactRowReader() {
    if (!m_helper.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_stop is set under the lock, so the helper cannot miss it between its check and its
        // wait.
        m_stop = true;
    }
    m_changed.notify_all();
    m_helper.join();
}

std::int16_t* CompactRowReader::Slot(std::size_t component, int row) {
    // Row k uses slot k % 3, so rows three apart share a slot.
    return m_ring[component].data() + static_cast<std::size_t>(row % kRing) * m_rowSize[component];
}

void CompactRowReader::Expand(int row) {
    const std::vector<ComponentLayout>& layout = m_store.Layout();
    for (std::size_t c = 0; c < layout.size(); ++c) {
        const ComponentLayout& l = layout[c];
        std::int16_t* out = Slot(c, row);
        for (int i = 0; i < l.VSamp; ++i) {
            const int r = row * l.VSamp + i;
            // In the last iMCU row, block rows past HeightInBlocks are not expanded, and those
            // places keep what the slot held before.
            if (r < l.HeightInBlocks)
                m_store.ExpandRow(static_cast<int>(c), r,
                                  out + static_cast<std::size_t>(i) * BlockRowSize(static_cast<int>(c)));
        }
    }
}

void CompactRowReader::Run() {
    for (int row = 0; row < m_rows; ++row) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // m_inUse starts at -1, so rows 0 and 1 are expanded before the codec asks. Row
            // m_inUse + 3 would reuse the slot in use, so the helper waits for it.
            m_changed.wait(lock, [&] { return m_stop || row < m_inUse + kRing; });
            if (m_stop)
                return;
        }
        Expand(row);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_expanded = row + 1;
        }
        m_changed.notify_all();
    }
}

std::int16_t* CompactRowReader::Rows(int component, int startRow, int rows) {
    const std::vector<ComponentLayout>& layout = m_store.Layout();
    if (component < 0 || static_cast<std::size_t>(component) >= layout.size())
        return nullptr;
    const ComponentLayout& l = layout[static_cast<std::size_t>(component)];
    if (rows != l.VSamp || startRow % l.VSamp != 0)
        return nullptr;
    const int row = startRow / l.VSamp;
    if (row >= m_rows)
        return nullptr;
    if (!m_helper.joinable()) {
        if (row != m_inUse && row != m_inUse + 1)
            return nullptr;
        // Without a helper, a row is expanded on the calling thread when first asked for, and the
        // other components of that row reuse it.
        if (row != m_inUse) {
            Expand(row);
            m_inUse = row;
        }
        return Slot(static_cast<std::size_t>(component), row);
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (row != m_inUse && row != m_inUse + 1)
        return nullptr;
    if (row != m_inUse) {
        // Advancing m_inUse wakes the helper so that it can expand one more row.
        m_inUse = row;
        m_changed.notify_all();
    }
    // Blocks until the helper has finished this row.
    m_changed.wait(lock, [&] { return m_expanded > row; });
    return Slot(static_cast<std::size_t>(component), row);
}

} // namespace vantorel

// Coefficient storage reused between encodes.
#include "CoefficientStore.h"

#include "LargeBuffer.h"
#include "QuantTables.h"

#include <algorithm>
#include <new>

namespace vantorel {

void CoefficientStore::FreeMemory::operator()(void* p) const {
    // Memory from AllocateLarge must go back through FreeLarge, which is why the planes use this
    // deleter instead of delete[].
    FreeLarge(p);
}

// Tens of megabytes written once per encode: on huge pages, reused from the pool between encodes.
template <typename T> CoefficientStore::Plane<T> CoefficientStore::Allocate(std::size_t count) {
    void* memory = AllocateLarge(count * sizeof(T));
    // When this throws during Prepare, the component has already been reset and holds no
    // Coefficients, so the next Prepare allocates it again.
    if (!memory)
        throw std::bad_alloc();
    return Plane<T>(static_cast<T*>(memory));
}

void CoefficientStore::Prepare(const std::vector<ComponentLayout>& layout) {
    m_components.resize(layout.size());
    for (std::size_t c = 0; c < layout.size(); ++c) {
        const ComponentLayout& l = layout[c];
        Component& component = m_components[c];
        const std::size_t coefficients =
            static_cast<std::size_t>(l.ArrayWidth) * static_cast<std::size_t>(l.ArrayHeight) * 64;
        const std::size_t blocks =
            static_cast<std::size_t>(l.WidthInBlocks) * static_cast<std::size_t>(l.HeightInBlocks);
        // Memory is reused only when both sizes are unchanged; the missing-coefficients test
        // catches a component that is new or whose earlier allocation failed.
        if (coefficients != component.CoefficientCount || blocks != component.BlockCount || !component.Coefficients) {
            component = Component{}; // free first, so that old and new never coexist
            component.Coefficients = Allocate<std::int16_t>(coefficients);
            // At least one DC and mask entry is allocated even when the layout has no blocks.
            component.Dc = Allocate<std::int16_t>(std::max<std::size_t>(blocks, 1));
            component.Masks = Allocate<std::uint64_t>(std::max<std::size_t>(blocks, 1));
            component.CoefficientCount = coefficients;
            component.BlockCount = blocks;
        }
    }
    m_layout = layout;
    // A newly prepared store is in the plain form until an encode marks it compact.
    m_compact = false;
}

// Reads the compact form: values are consumed in zigzag order, one for each set mask bit after bit
// 0, as CountAndPackACSymbols wrote them.
void CoefficientStore::ExpandRow(int component, int row, std::int16_t* blocks) const {
    const int width = m_layout[static_cast<std::size_t>(component)].WidthInBlocks;
    const std::int16_t* values = BlockRow(component, row);
    const std::int16_t* dc = DcRow(component, row);
    const std::uint64_t* masks = MaskRow(component, row);
    for (int b = 0; b < width; ++b, blocks += 64) {
        std::fill(blocks, blocks + 64, std::int16_t{0});
        blocks[0] = dc[b];
        for (std::uint64_t mask = masks[b] & ~std::uint64_t{1}; mask; mask &= mask - 1)
            blocks[kZigzagToNatural[static_cast<std::size_t>(__builtin_ctzll(mask))]] = *values++;
    }
}

std::size_t CoefficientStore::Size() const {
    std::size_t total = 0;
    for (const Component& c : m_components)
        total +=
            c.CoefficientCount * sizeof(std::int16_t) + c.BlockCount * (sizeof(std::int16_t) + sizeof(std::uint64_t));
    return total;
}

void CoefficientStore::Release() {
    // Clearing the components frees their planes through FreeMemory.
    m_components.clear();
    m_layout.clear();
    m_compact = false;
}

} // namespace vantorel

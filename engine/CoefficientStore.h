// The quantised DCT coefficients of one encode, kept between encodes of the same layout.
#pragma once

#include "JpegCodec.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vantorel {

// Owned by one engine and filled by its encode (several threads write distinct block rows).
// Keeping it between encodes spares the allocation and first-touch cost of tens of megabytes
// when the same picture is encoded again, as live recompression and target searches do.
class CoefficientStore {
public:
    // Makes room for the layout; memory is reused when the sizes are unchanged. Contents are undefined
    // (in the plain form).
    void Prepare(const std::vector<ComponentLayout>& layout);
    const std::vector<ComponentLayout>& Layout() const { return m_layout; }
    // Row `row` (0..ArrayHeight-1) of component c: ArrayWidth blocks of 64 coefficients, natural order.
    std::int16_t* BlockRow(int component, int row) const {
        return m_components[static_cast<std::size_t>(component)].Coefficients.get() +
               static_cast<std::size_t>(row) *
                   static_cast<std::size_t>(m_layout[static_cast<std::size_t>(component)].ArrayWidth) * 64;
    }

    // Per block of component c (row-major, WidthInBlocks wide): its DC value and its zigzag non-zero
    // mask (NonZeroZigzagMask). An encode that gathers Huffman statistics fills the DC values; one
    // that computes its size fills both.
    std::int16_t* DcRow(int component, int row) const {
        return m_components[static_cast<std::size_t>(component)].Dc.get() + RowStart(component, row);
    }
    std::uint64_t* MaskRow(int component, int row) const {
        return m_components[static_cast<std::size_t>(component)].Masks.get() + RowStart(component, row);
    }

    // The compact form an encode that only computes its size leaves: each block row holds, from its
    // start, only the non-zero AC values of its blocks in zigzag order, block after block, and the
    // DC values and masks say the rest. A few megabytes are written instead of the whole store.
    bool Compact() const { return m_compact; }
    void SetCompact(bool compact) { m_compact = compact; }
    // Block row `row` of component c in the plain form, from the compact one: WidthInBlocks blocks
    // of 64 coefficients in natural order written to `blocks`.
    void ExpandRow(int component, int row, std::int16_t* blocks) const;

    // Bytes held.
    std::size_t Size() const;
    void Release();

private:
    struct FreeMemory {
        void operator()(void* p) const;
    };
    template <typename T> using Plane = std::unique_ptr<T[], FreeMemory>;
    template <typename T> static Plane<T> Allocate(std::size_t count);

    // A component's memory; `Coefficients` counts the coefficients (64 a block, padding blocks too),
    // `Blocks` the real blocks.
    struct Component {
        Plane<std::int16_t> Coefficients;
        Plane<std::int16_t> Dc;
        Plane<std::uint64_t> Masks;
        std::size_t CoefficientCount = 0;
        std::size_t BlockCount = 0;
    };

    std::size_t RowStart(int component, int row) const {
        return static_cast<std::size_t>(row) *
               static_cast<std::size_t>(m_layout[static_cast<std::size_t>(component)].WidthInBlocks);
    }

    std::vector<ComponentLayout> m_layout;
    std::vector<Component> m_components;
    bool m_compact = false;
};

} // namespace vantorel

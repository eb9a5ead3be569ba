#pragma once
// Places rectangles in a box by splitting free space guillotine-fashion: every allocation takes the
// top-left corner of the first free leaf that holds it and leaves the rest as one or two free
// children. Nothing is ever freed; the owner resets the whole packer and places everything again.
#include "KSL/math/crBox.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace KR {

// What a cell holds: the owner's kind keeps image ids, text indices and reserved blocks apart.
enum class CellOwner : int32_t { None = -1, Reserved = 0, Image = 1, Text = 2 };

class RectPacker {
public:
    struct Node {
        int32_t x = 0, y = 0, w = 0, h = 0;
        // 0 leaf; 1 allocated with one remainder child; 2 allocated with two remainder children.
        int32_t state = 0;
        CellOwner ownerKind = CellOwner::None; // None: free
        int32_t owner = -1;
        int32_t rest = -1; // first remainder child
        int32_t side = -1; // second remainder child
    };

    // The owner id of test allocations and of the interface atlas's reserved corner block.
    static constexpr int32_t kReservedOwner = 0x12345678;

    explicit RectPacker(const KSL::Box& box) : m_box(box) { Reset(); }

    // One free root over the box less its last row and column.
    void Reset();
    // The free leaf that holds w x h, searched from `node`; -1 when none.
    int32_t Find(int32_t w, int32_t h, int32_t node = 0) const;
    void Split(int32_t node, int32_t w, int32_t h);
    // The cell allocated to the owner, or -1.
    int32_t Allocate(int32_t w, int32_t h, CellOwner kind, int32_t owner);
    // Whether all the sizes fit, allocated in order; the packer stays as it was.
    bool TestFit(const std::vector<std::pair<int32_t, int32_t>>& sizes);
    KSL::Box GetCellBox(int32_t cell) const;
    // Used area in percent of the total.
    int32_t GetUsage() const;

    const std::vector<Node>& Nodes() const { return m_nodes; }

private:
    KSL::Box m_box;
    std::vector<Node> m_nodes;
    int64_t m_totalArea = 0;
    int64_t m_usedArea = 0;
};

} // namespace KR

#pragma once
// The open list of the grid A*: a binary heap ordered by the nodes' cost f alone (NotAbove), in one of
// two node forms. Among equal costs the heap's own order decides (ties go to the right child on the
// way down, the last node fills the hole and rises), and that order fixes the routes: both forms keep it.
#include "KGE/pf/core/pfPathfinder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace KGE {

// Sixteen bytes, for any search: a realm has fewer than 2^16 cells a side.
struct WideAStarNode {
    uint16_t x, y;
    int32_t beyond; // the route's cost to the cell and across it: what its neighbours are reached at
    int32_t f;
    uint32_t distance; // from the goals' centre, in whole cells: its neighbours' follow from it

    static WideAStarNode Make(const PFCell& cell, int32_t beyond, int32_t f, uint32_t distance)
    {
        return WideAStarNode{uint16_t(cell.x), uint16_t(cell.y), beyond, f, distance};
    }
    // Whether the node's cost is no greater than the other's.
    bool NotAbove(const WideAStarNode& other) const { return uint32_t(f) <= uint32_t(other.f); }
    int32_t X() const { return x; }
    int32_t Y() const { return y; }
    uint32_t Distance() const { return distance; }
    int32_t Beyond(int32_t) const { return beyond; }
};
static_assert(sizeof(WideAStarNode) == 16);

// Eight bytes, so that the heap moves half as much: the cost f in the top bits, then the distance
// and the cell. The route's cost is not kept: f = g + 4 * distance * cost, where cost is the cell's
// own, so it follows from f, the distance and the cell. Only for a search whose every f, distance
// and cell fit their bits and whose f is that sum (Fits).
class CompactAStarNode {
public:
    // Whether every node of a search fits: the grid's size bounds the cells and the distances, and a
    // route reaches no further than the nodes the search may take off the list, each adding at most
    // the greater cost.
    static bool Fits(int32_t across, int32_t down, int32_t depth, int32_t roadCost, int32_t terrainCost)
    {
        if (across <= 0 || down <= 0 || across > kCellLimit || down > kCellLimit || roadCost < 0 || terrainCost < 0)
            return false;
        const int64_t maxRoot = kCellLimit * 3 / 2; // past the diagonal's root, which is under sqrt(2) * kCellLimit
        const int64_t steps = std::min(int64_t(std::max(depth, 0)), int64_t(across) * down) + 1;
        const int64_t maxCost = std::max(roadCost, terrainCost);
        return maxCost * (steps + 4 * maxRoot) < (int64_t(1) << (64 - kFShift));
    }

    static CompactAStarNode Make(const PFCell& cell, int32_t, int32_t f, uint32_t distance)
    {
        return CompactAStarNode{uint64_t(uint32_t(f)) << kFShift | uint64_t(distance) << kDistanceShift |
                                uint64_t(uint32_t(cell.y)) << kCellBits | uint64_t(uint32_t(cell.x))};
    }
    // Whether the node's cost is no greater than the other's: not above the other's word with all
    // the bits below its cost set.
    bool NotAbove(const CompactAStarNode& other) const { return m_word <= (other.m_word | kBelowF); }
    int32_t X() const { return int32_t(m_word & kCellMask); }
    int32_t Y() const { return int32_t(m_word >> kCellBits & kCellMask); }
    uint32_t Distance() const { return uint32_t(m_word >> kDistanceShift & kDistanceMask); }
    // g + cost = f - (4 * distance - 1) * cost, in the search's unsigned arithmetic.
    int32_t Beyond(int32_t cost) const
    {
        return int32_t(uint32_t(m_word >> kFShift) - (4u * Distance() - 1u) * uint32_t(cost));
    }

    CompactAStarNode() = default;

private:
    explicit CompactAStarNode(uint64_t word) : m_word(word) {}

    static constexpr uint32_t kCellBits = 12, kDistanceBits = 13;
    static constexpr int64_t kCellLimit = int64_t(1) << kCellBits;
    static constexpr uint64_t kCellMask = (uint64_t(1) << kCellBits) - 1;
    static constexpr uint64_t kDistanceMask = (uint64_t(1) << kDistanceBits) - 1;
    static constexpr uint32_t kDistanceShift = 2 * kCellBits, kFShift = kDistanceShift + kDistanceBits;
    static constexpr uint64_t kBelowF = (uint64_t(1) << kFShift) - 1;
    static_assert(kCellLimit * 3 / 2 <= int64_t(kDistanceMask));

    uint64_t m_word = 0;
};
static_assert(sizeof(CompactAStarNode) == 8);

// The heap counts from 1, its slot 0 unused: a node's children are 2i and 2i + 1, and with 8-byte
// nodes in an array aligned to 16 bytes, two children never straddle two cache lines.
template <typename Node>
class AStarOpenList {
public:
    AStarOpenList() : m_heap(1) {}

    void Reserve(size_t count) { m_heap.reserve(count + 1); }
    void Clear() { m_heap.resize(1); }
    bool Empty() const { return m_heap.size() == 1; }

    void Push(const Node& node)
    {
        m_heap.push_back(node);
        Rise(m_heap.size() - 1, node);
    }

    Node Pop()
    {
        const Node top = m_heap[1];
        const Node last = m_heap.back();
        m_heap.pop_back();
        const size_t end = m_heap.size();
        if (end == 1)
            return top;
        // The hole at the root sinks to the bottom along the smaller children, then the last node
        // fills it. Which child is smaller follows no pattern a predictor learns: the choice is
        // arithmetic.
        size_t hole = 1;
        for (;;) {
            const size_t left = 2 * hole;
            if (left + 1 >= end) {
                if (left < end) {
                    m_heap[hole] = m_heap[left];
                    hole = left;
                }
                break;
            }
            const size_t child = left + size_t(m_heap[left + 1].NotAbove(m_heap[left]));
            m_heap[hole] = m_heap[child];
            hole = child;
        }
        Rise(hole, last);
        return top;
    }

private:
    // Puts `node` into the hole, or higher while its parent's cost is above its own.
    void Rise(size_t hole, const Node& node)
    {
        while (hole > 1) {
            const size_t parent = hole / 2;
            if (m_heap[parent].NotAbove(node))
                break;
            m_heap[hole] = m_heap[parent];
            hole = parent;
        }
        m_heap[hole] = node;
    }

    std::vector<Node> m_heap;
};

} // namespace KGE

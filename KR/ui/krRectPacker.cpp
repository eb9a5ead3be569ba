/*
 * Keeps the divided box as a binary tree in one vector, where node 0 is the root and a cell number
 * is an index. Allocate has Find pick a free leaf, Split cut it to size, and then marks it with
 * its owner. Split turns that leaf itself into the cell and appends the remainders, so earlier
 * cell numbers hold until Reset.
 */
#include "KR/ui/krRectPacker.h"

#include <algorithm>

namespace KR {

void RectPacker::Reset()
{
    const KSL::Point size = m_box.Size();
    Node root;
    root.x = m_box.min.x;
    root.y = m_box.min.y;
    root.w = size.x - 1;
    root.h = size.y - 1;
    m_nodes.assign(1, root);
    m_totalArea = int64_t(root.w) * root.h;
    m_usedArea = 0;
}

int32_t RectPacker::Find(int32_t w, int32_t h, int32_t node) const
{
    for (;;) {
        const Node& n = m_nodes[size_t(node)];
        // An exactly filled leaf also keeps state 0, so only its owner tells it from a free one.
        if (n.state == 0)
            return n.ownerKind == CellOwner::None && w <= n.w && h <= n.h ? node : -1;
        if (n.state == 2) {
            const int32_t hit = Find(w, h, n.side);
            if (hit >= 0)
                return hit;
        }
        node = n.rest;
    }
}

void RectPacker::Split(int32_t node, int32_t w, int32_t h)
{
    // Copied, because push_back may move the nodes; for the same reason the node is fetched again
    // below before it is changed.
    const Node n = m_nodes[size_t(node)];
    if (w == n.w && h == n.h)
        return;
    // The longer leftover gets the undivided strip. A 30 x 20 cell in a 100 x 60 leaf leaves 40
    // below and 70 beside it, so rest is the 70 x 60 strip at the right and side the 30 x 40 piece
    // underneath.
    const bool tall = n.h - h >= n.w - w;
    Node rest;
    if (tall)
        rest.x = n.x, rest.y = n.y + h, rest.w = n.w, rest.h = n.h - h;
    else
        rest.x = n.x + w, rest.y = n.y, rest.w = n.w - w, rest.h = n.h;
    m_nodes.push_back(rest);
    const int32_t restIndex = int32_t(m_nodes.size()) - 1;
    if (w == n.w || h == n.h) {
        Node& changed = m_nodes[size_t(node)];
        changed.w = w, changed.h = h, changed.state = 1, changed.rest = restIndex;
        return;
    }
    Node side;
    if (tall)
        side.x = n.x + w, side.y = n.y, side.w = n.w - w, side.h = h;
    else
        side.x = n.x, side.y = n.y + h, side.w = w, side.h = n.h - h;
    m_nodes.push_back(side);
    Node& changed = m_nodes[size_t(node)];
    changed.w = w, changed.h = h, changed.state = 2, changed.rest = restIndex;
    changed.side = int32_t(m_nodes.size()) - 1;
}

int32_t RectPacker::Allocate(int32_t w, int32_t h, CellOwner kind, int32_t owner)
{
    const int32_t cell = Find(w, h);
    if (cell < 0)
        return -1;
    Split(cell, w, h);
    m_nodes[size_t(cell)].ownerKind = kind;
    m_nodes[size_t(cell)].owner = owner;
    m_usedArea += int64_t(w) * h;
    return cell;
}

bool RectPacker::TestFit(const std::vector<std::pair<int32_t, int32_t>>& sizes)
{
    // The trial really splits nodes, so the tree and the used area are put back afterwards.
    const std::vector<Node> saved = m_nodes;
    const int64_t savedUsed = m_usedArea;
    const bool all = std::all_of(sizes.begin(), sizes.end(), [this](const std::pair<int32_t, int32_t>& size) {
        return Allocate(size.first, size.second, CellOwner::Reserved, kReservedOwner) >= 0;
    });
    m_nodes = saved;
    m_usedArea = savedUsed;
    return all;
}

KSL::Box RectPacker::GetCellBox(int32_t cell) const
{
    const Node& n = m_nodes[size_t(cell)];
    return {{n.x, n.y}, {n.x + n.w, n.y + n.h}};
}

int32_t RectPacker::GetUsage() const
{
    // Multiplied before dividing, in 64 bits, so that the percentage is not lost to truncation.
    return m_totalArea > 0 ? int32_t(m_usedArea * 100 / m_totalArea) : 0;
}

} // namespace KR

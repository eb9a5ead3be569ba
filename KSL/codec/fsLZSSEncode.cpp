#include "KSL/codec/fsBitIO.h"
#include "KSL/codec/fsLZSS.h"

#include "KSL/core/crAllocator.h"

#include <algorithm>
#include <cstring>

namespace KSL {

namespace {

// The window's most recent positions, kept in a binary search tree ordered by the bytes that start at
// each position. Slots are reused round-robin, so a position's node is its slot: position p lives in
// slot p mod (window - 1), and the node there is dropped from the tree before p takes it.
class MatchTree {
public:
    static constexpr int32_t kNone = -1;
    static constexpr int kLeft = 0, kRight = 1;

    struct Node {
        int32_t parent;
        int32_t child[2]; // kLeft, kRight
        int32_t pos;
        uint32_t head; // the first four bytes at pos, big-endian, so most comparisons stay in the node
    };

    // Where a search stopped, and the best candidate it saw.
    struct Search {
        int32_t endNode = kNone;
        bool fullMatch = false;
        bool goRight = false; // side of endNode the new position belongs to (without a full match)
        uint32_t bestLength = 0;
        int32_t bestPos = kNone;
    };

    MatchTree(Node* nodes, uint32_t slots, const uint8_t* data, uint32_t length)
        : m_nodes(nodes), m_slots(slots), m_data(data), m_length(length)
    {
        for (uint32_t i = 0; i < slots; ++i)
            m_nodes[i] = kEmptyNode;
    }

    void InsertFirst(int32_t pos)
    {
        m_root = Slot(pos);
        Place(m_root, pos);
    }

    // Compares the `limit` bytes at `pos` down the tree from `start`.
    Search Find(int32_t pos, uint32_t limit, int32_t start) const
    {
        Search result;
        // The last node passed on each side, and how many bytes agreed with it.
        int32_t turnNode[2] = {kNone, kNone};
        uint32_t turnLength[2] = {0, 0};
        const uint8_t* key = m_data + pos;
        const uint32_t keyHead = Head(pos);
        for (int32_t node = start;;) {
            const Node& candidate = m_nodes[node];
            result.endNode = node;
            uint32_t same;
            // With four bytes to compare, the node's own copy of its first bytes decides most steps.
            // (A node's head is exact then: it starts before pos, so its next `limit` bytes exist.)
            const uint32_t differ = keyHead ^ candidate.head;
            if (limit >= 4 && differ != 0) {
                same = uint32_t(__builtin_clz(differ)) / 8;
                result.goRight = keyHead > candidate.head;
            } else {
                const uint8_t* other = m_data + candidate.pos;
                same = limit >= 4 ? 4 : 0;
                while (same < limit && key[same] == other[same])
                    ++same;
                if (same == limit) {
                    result.fullMatch = true;
                    result.bestLength = limit;
                    result.bestPos = candidate.pos;
                    return result;
                }
                result.goRight = key[same] > other[same];
            }
            const int side = result.goRight ? kRight : kLeft;
            turnNode[side] = node;
            turnLength[side] = same;
            const int32_t next = candidate.child[side];
            if (next == kNone)
                break;
            node = next;
        }
        // The nearest smaller string wins a tie.
        const int best =
            turnNode[kRight] != kNone && (turnNode[kLeft] == kNone || turnLength[kRight] >= turnLength[kLeft]) ? kRight
                                                                                                               : kLeft;
        result.bestLength = turnLength[best];
        result.bestPos = m_nodes[turnNode[best]].pos;
        return result;
    }

    Search FindFromRoot(int32_t pos, uint32_t limit) const { return Find(pos, limit, m_root); }

    // Enters `pos` after the search `found` made for it.
    void Insert(int32_t pos, uint32_t limit, Search found)
    {
        const int32_t slot = Slot(pos);
        if (m_nodes[slot].pos != kNone) {
            if (slot == found.endNode) {
                Place(slot, pos);
                return;
            }
            Remove(slot);
        }
        Place(slot, pos);
        if (!found.fullMatch) {
            // Removing the old position may have hung a subtree where the new node was to go.
            const Node& end = m_nodes[found.endNode];
            const int32_t child = end.child[found.goRight ? kRight : kLeft];
            if (child != kNone)
                found = Find(pos, limit, child);
        }
        if (found.fullMatch) {
            TakePlace(slot, found.endNode);
            return;
        }
        Node& end = m_nodes[found.endNode];
        end.child[found.goRight ? kRight : kLeft] = slot;
        m_nodes[slot].parent = found.endNode;
        m_nodes[slot].child[kLeft] = m_nodes[slot].child[kRight] = kNone;
    }

private:
    static constexpr Node kEmptyNode = {kNone, {kNone, kNone}, kNone, 0};

    int32_t Slot(int32_t pos) const { return int32_t(uint32_t(pos) % m_slots); }

    // Bytes past the end read as zero; such a head is never compared (see Find).
    uint32_t Head(int32_t pos) const
    {
        uint32_t head = 0;
        for (uint32_t i = 0; i < 4; ++i)
            head = head << 8 | (uint32_t(pos) + i < m_length ? m_data[pos + i] : 0);
        return head;
    }

    void Place(int32_t node, int32_t pos)
    {
        m_nodes[node].pos = pos;
        m_nodes[node].head = Head(pos);
    }

    void Relink(int32_t parent, int32_t from, int32_t to)
    {
        if (parent == kNone)
            m_root = to;
        else if (m_nodes[parent].child[kLeft] == from)
            m_nodes[parent].child[kLeft] = to;
        else
            m_nodes[parent].child[kRight] = to;
        if (to != kNone)
            m_nodes[to].parent = parent;
    }

    // `node` takes the place of `old` in the tree; `old` leaves it.
    void TakePlace(int32_t node, int32_t old)
    {
        Node& o = m_nodes[old];
        Node& n = m_nodes[node];
        n.child[kLeft] = o.child[kLeft];
        n.child[kRight] = o.child[kRight];
        if (n.child[kLeft] != kNone)
            m_nodes[n.child[kLeft]].parent = node;
        if (n.child[kRight] != kNone)
            m_nodes[n.child[kRight]].parent = node;
        Relink(o.parent, old, node);
        o = kEmptyNode;
    }

    void Remove(int32_t node)
    {
        Node& d = m_nodes[node];
        if (d.child[kLeft] == kNone) {
            Relink(d.parent, node, d.child[kRight]);
        } else if (d.child[kRight] == kNone) {
            Relink(d.parent, node, d.child[kLeft]);
        } else {
            int32_t last = d.child[kLeft];
            while (m_nodes[last].child[kRight] != kNone)
                last = m_nodes[last].child[kRight];
            if (last != d.child[kLeft]) {
                Relink(m_nodes[last].parent, last, m_nodes[last].child[kLeft]);
                m_nodes[last].child[kLeft] = d.child[kLeft];
                m_nodes[d.child[kLeft]].parent = last;
            }
            m_nodes[last].child[kRight] = d.child[kRight];
            m_nodes[d.child[kRight]].parent = last;
            Relink(d.parent, node, last);
        }
        d = kEmptyNode;
    }

    Node* m_nodes;
    uint32_t m_slots;
    const uint8_t* m_data;
    uint32_t m_length;
    int32_t m_root = kNone;
};

} // namespace

bool LZSSEncode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length, uint32_t parameter)
{
    if (sourceLength == 0) {
        length = 0;
        return true;
    }
    if (!IsValidLZSSParameter(parameter) || !source || !destination)
        return false;
    const unsigned offsetBits = 10 + ((parameter >> 4) - 0xA), lengthBits = parameter & 0xF;
    const uint32_t window = 1u << offsetBits, longest = (1u << lengthBits) + 1;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint8_t* out = static_cast<uint8_t*>(destination);
    std::memset(out, 0, length);

    const uint32_t slots = window - 1;
    auto* nodes = static_cast<MatchTree::Node*>(MemAlloc(sizeof(MatchTree::Node) * slots));
    if (!nodes)
        return false;
    MatchTree tree(nodes, slots, in, sourceLength);
    BitIO::Writer writer(out, length);

    bool ok = writer.Put(0x100 | in[0], 9);
    tree.InsertFirst(0);
    for (uint32_t pos = 1; ok && pos < sourceLength;) {
        uint32_t limit = std::min(longest, sourceLength - pos);
        MatchTree::Search found = tree.FindFromRoot(int32_t(pos), limit);
        if (found.bestLength >= 2) {
            const uint32_t count = found.bestLength;
            const uint32_t field = window - (pos - uint32_t(found.bestPos));
            ok = writer.Put(0, 1) && writer.Put(field, offsetBits) && writer.Put(count - 2, lengthBits);
            tree.Insert(int32_t(pos), limit, found);
            for (uint32_t i = 1; i < count; ++i) {
                limit = std::min(longest, sourceLength - (pos + i));
                tree.Insert(int32_t(pos + i), limit, tree.FindFromRoot(int32_t(pos + i), limit));
            }
            pos += count;
        } else {
            ok = writer.Put(0x100 | in[pos], 9);
            tree.Insert(int32_t(pos), limit, found);
            ++pos;
        }
    }
    MemFree(nodes);
    if (!ok)
        return false;
    length = writer.ByteLength();
    return true;
}

} // namespace KSL

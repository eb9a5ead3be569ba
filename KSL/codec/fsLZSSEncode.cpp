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

    struct Node {
        int32_t parent, left, right, pos;
    };

    // Where a search stopped, and the best candidate it saw.
    struct Search {
        int32_t endNode = kNone;
        bool fullMatch = false;
        bool goRight = false;  // side of endNode the new position belongs to (without a full match)
        uint32_t bestLength = 0;
        int32_t bestPos = kNone;
    };

    MatchTree(Node* nodes, uint32_t slots, const uint8_t* data) : m_nodes(nodes), m_slots(slots), m_data(data)
    {
        for (uint32_t i = 0; i < slots; ++i)
            m_nodes[i] = {kNone, kNone, kNone, kNone};
    }

    void InsertFirst(int32_t pos)
    {
        m_root = Slot(pos);
        m_nodes[m_root].pos = pos;
    }

    // Compares the `limit` bytes at `pos` down the tree from `start`.
    Search Find(int32_t pos, uint32_t limit, int32_t start) const
    {
        Search result;
        int32_t leftNode = kNone, rightNode = kNone;
        uint32_t leftLength = 0, rightLength = 0;
        const uint8_t* key = m_data + pos;
        for (int32_t node = start;;) {
            const uint8_t* other = m_data + m_nodes[node].pos;
            uint32_t same = 0;
            while (same < limit && key[same] == other[same])
                ++same;
            result.endNode = node;
            if (same == limit) {
                result.fullMatch = true;
                result.bestLength = limit;
                result.bestPos = m_nodes[node].pos;
                return result;
            }
            result.goRight = key[same] > other[same];
            int32_t next;
            if (result.goRight) {
                rightNode = node;
                rightLength = same;
                next = m_nodes[node].right;
            } else {
                leftNode = node;
                leftLength = same;
                next = m_nodes[node].left;
            }
            if (next == kNone)
                break;
            node = next;
        }
        // The nearest smaller string wins a tie.
        if (rightNode != kNone && (leftNode == kNone || rightLength >= leftLength)) {
            result.bestLength = rightLength;
            result.bestPos = m_nodes[rightNode].pos;
        } else if (leftNode != kNone) {
            result.bestLength = leftLength;
            result.bestPos = m_nodes[leftNode].pos;
        }
        return result;
    }

    Search FindFromRoot(int32_t pos, uint32_t limit) const { return Find(pos, limit, m_root); }

    // Enters `pos` after the search `found` made for it.
    void Insert(int32_t pos, uint32_t limit, Search found)
    {
        const int32_t slot = Slot(pos);
        if (m_nodes[slot].pos != kNone) {
            if (slot == found.endNode) {
                m_nodes[slot].pos = pos;
                return;
            }
            Remove(slot);
        }
        m_nodes[slot].pos = pos;
        if (!found.fullMatch) {
            // Removing the old position may have hung a subtree where the new node was to go.
            const Node& end = m_nodes[found.endNode];
            const int32_t child = found.goRight ? end.right : end.left;
            if (child != kNone)
                found = Find(pos, limit, child);
        }
        if (found.fullMatch) {
            TakePlace(slot, found.endNode);
            return;
        }
        Node& end = m_nodes[found.endNode];
        (found.goRight ? end.right : end.left) = slot;
        m_nodes[slot].parent = found.endNode;
        m_nodes[slot].left = m_nodes[slot].right = kNone;
    }

private:
    int32_t Slot(int32_t pos) const { return int32_t(uint32_t(pos) % m_slots); }

    void Relink(int32_t parent, int32_t from, int32_t to)
    {
        if (parent == kNone)
            m_root = to;
        else if (m_nodes[parent].left == from)
            m_nodes[parent].left = to;
        else
            m_nodes[parent].right = to;
        if (to != kNone)
            m_nodes[to].parent = parent;
    }

    // `node` takes the place of `old` in the tree; `old` leaves it.
    void TakePlace(int32_t node, int32_t old)
    {
        Node& o = m_nodes[old];
        Node& n = m_nodes[node];
        n.left = o.left;
        n.right = o.right;
        if (n.left != kNone)
            m_nodes[n.left].parent = node;
        if (n.right != kNone)
            m_nodes[n.right].parent = node;
        Relink(o.parent, old, node);
        o = {kNone, kNone, kNone, kNone};
    }

    void Remove(int32_t node)
    {
        Node& d = m_nodes[node];
        if (d.left == kNone) {
            Relink(d.parent, node, d.right);
        } else if (d.right == kNone) {
            Relink(d.parent, node, d.left);
        } else {
            int32_t last = d.left;
            while (m_nodes[last].right != kNone)
                last = m_nodes[last].right;
            if (last != d.left) {
                Relink(m_nodes[last].parent, last, m_nodes[last].left);
                m_nodes[last].left = d.left;
                m_nodes[d.left].parent = last;
            }
            m_nodes[last].right = d.right;
            m_nodes[d.right].parent = last;
            Relink(d.parent, node, last);
        }
        d = {kNone, kNone, kNone, kNone};
    }

    Node* m_nodes;
    uint32_t m_slots;
    const uint8_t* m_data;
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
    MatchTree tree(nodes, slots, in);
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

#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace KGE {

// A polygon's neighbours, each with the edge that borders it: neighbour index -> edge, in ascending
// order of neighbour. A polygon has a handful of them, so they sit in one sorted array: a corridor
// copies a polygon with one allocation for them, not one per neighbour.
class NavNeighbourEdges {
public:
    using value_type = std::pair<int32_t, int32_t>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }

    iterator find(int32_t neighbour)
    {
        iterator at = LowerBound(neighbour);
        return at != end() && at->first == neighbour ? at : end();
    }
    const_iterator find(int32_t neighbour) const
    {
        const_iterator at = LowerBound(neighbour);
        return at != end() && at->first == neighbour ? at : end();
    }
    size_t count(int32_t neighbour) const { return find(neighbour) != end() ? 1 : 0; }
    // The neighbour's edge, entered as edge 0 when the neighbour was not there.
    int32_t& operator[](int32_t neighbour)
    {
        iterator at = LowerBound(neighbour);
        if (at == end() || at->first != neighbour)
            at = m_entries.insert(at, {neighbour, 0});
        return at->second;
    }
    size_t erase(int32_t neighbour)
    {
        iterator found = find(neighbour);
        if (found == end())
            return 0;
        m_entries.erase(found);
        return 1;
    }

private:
    iterator LowerBound(int32_t neighbour)
    {
        return std::lower_bound(begin(), end(), neighbour,
                                [](const value_type& entry, int32_t key) { return entry.first < key; });
    }
    const_iterator LowerBound(int32_t neighbour) const
    {
        return std::lower_bound(begin(), end(), neighbour,
                                [](const value_type& entry, int32_t key) { return entry.first < key; });
    }

    std::vector<value_type> m_entries;
};

} // namespace KGE

#pragma once
// A hash map that keeps its entries in insertion order. Inserting or erasing never moves the
// other entries, so an iteration survives insertions made while it runs.
#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace KR {

template <class Key, class Value, class Hash = std::hash<Key>>
class OrderedHashMap {
public:
    using Entry = std::pair<const Key, Value>;
    using iterator = typename std::list<Entry>::iterator;
    using const_iterator = typename std::list<Entry>::const_iterator;

    Value* Find(const Key& key)
    {
        auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &it->second->second;
    }
    const Value* Find(const Key& key) const
    {
        auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &it->second->second;
    }
    // False, leaving the map as it was, when the key is present.
    bool Insert(const Key& key, Value value)
    {
        if (m_index.count(key))
            return false;
        m_entries.emplace_back(key, std::move(value));
        m_index.emplace(key, std::prev(m_entries.end()));
        return true;
    }
    // Replaces the value of a present key in its place.
    void Assign(const Key& key, Value value)
    {
        if (Value* present = Find(key))
            *present = std::move(value);
        else
            Insert(key, std::move(value));
    }
    bool Erase(const Key& key)
    {
        auto it = m_index.find(key);
        if (it == m_index.end())
            return false;
        m_entries.erase(it->second);
        m_index.erase(it);
        return true;
    }
    void Clear()
    {
        m_index.clear();
        m_entries.clear();
    }
    size_t Size() const { return m_entries.size(); }

    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

private:
    std::list<Entry> m_entries;
    std::unordered_map<Key, iterator, Hash> m_index;
};

} // namespace KR

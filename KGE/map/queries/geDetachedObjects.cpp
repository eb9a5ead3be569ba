#include "KGE/map/queries/geDetachedObjects.h"

#include <algorithm>
#include <functional>

namespace KGE {

size_t DetachedObjects::Home(const GameObject* object) const
{
    // Objects come from a pool of fixed-size blocks, mostly in the order they are placed: their
    // addresses taken as they are keep neighbours in neighbouring slots, so that a run of
    // placements, and the table's growth, walk memory in order rather than at random. Counted in
    // 32 bytes, blocks of 96 lie three slots apart, and three is prime to the table's size: a run
    // of blocks shorter than the table collides with nothing.
    return size_t(reinterpret_cast<uintptr_t>(object) >> 5) & (m_slots.size() - 1);
}

size_t DetachedObjects::Index(const GameObject* object) const
{
    if (m_count == 0 || !object)
        return kNone;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = Home(object);; i = (i + 1) & mask) {
        if (m_slots[i].object == object)
            return i;
        if (!m_slots[i].object)
            return kNone;
    }
}

void DetachedObjects::Grow()
{
    std::vector<Entry> old(std::max<size_t>(m_slots.size() * 2, 64));
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const Entry& entry : old) {
        if (!entry.object)
            continue;
        size_t i = Home(entry.object);
        while (m_slots[i].object)
            i = (i + 1) & mask;
        m_slots[i] = entry;
    }
}

bool DetachedObjects::Add(GameObject* object, uint32_t flags)
{
    if (!object)
        return false;
    if ((m_count + 1) * 4 > m_slots.size() * 3)
        Grow();
    const size_t mask = m_slots.size() - 1;
    size_t i = Home(object);
    for (; m_slots[i].object; i = (i + 1) & mask)
        if (m_slots[i].object == object)
            return false;
    m_slots[i] = {object, flags};
    ++m_count;
    return true;
}

void DetachedObjects::Set(GameObject* object, uint32_t flags)
{
    if (uint32_t* held = Find(object))
        *held = flags;
    else
        Add(object, flags);
}

uint32_t* DetachedObjects::Find(const GameObject* object)
{
    const size_t i = Index(object);
    return i == kNone ? nullptr : &m_slots[i].flags;
}

bool DetachedObjects::Erase(const GameObject* object)
{
    size_t hole = Index(object);
    if (hole == kNone)
        return false;
    // Entries after the hole that could not sit at their home slot move back into it, so that no
    // search stops at the hole short of them.
    const size_t mask = m_slots.size() - 1;
    for (size_t next = (hole + 1) & mask; m_slots[next].object; next = (next + 1) & mask) {
        const size_t home = Home(m_slots[next].object);
        const bool homeBetween = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (!homeBetween) {
            m_slots[hole] = m_slots[next];
            hole = next;
        }
    }
    m_slots[hole] = {};
    --m_count;
    return true;
}

void DetachedObjects::Clear()
{
    std::vector<Entry>().swap(m_slots);
    m_count = 0;
}

std::vector<DetachedObjects::Entry> DetachedObjects::Sorted() const
{
    std::vector<Entry> entries;
    entries.reserve(m_count);
    for (const Entry& entry : m_slots)
        if (entry.object)
            entries.push_back(entry);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::less<const GameObject*>()(a.object, b.object);
    });
    return entries;
}

} // namespace KGE

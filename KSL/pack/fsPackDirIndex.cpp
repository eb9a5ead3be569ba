/*
 * Finds entries by name through an open-addressed table whose slots hold offset + 1, with the
 * names read from the run on each probe. Build has to run first, because the mask of an empty
 * table is all ones. The caller passes the same run to each call: to Insert once the entry is in
 * it, to Erase before the entry is cut. At most half the slots are filled, so a probe ends at an
 * empty one.
 */
#include "KSL/pack/fsPackDirIndex.h"

#include "KSL/pack/fsPackDir.h"

namespace KSL {

namespace {

std::string_view NameAt(const std::vector<uint8_t>& run, size_t offset)
{
    PackDir::Entry entry;
    PackDir::EntryAt(run, offset, entry);
    return entry.name;
}

} // namespace

uint32_t PackDirIndex::Hash(std::string_view name)
{
    // FNV-1a over the names with ASCII letters folded, so that both spellings meet in one slot.
    uint32_t hash = 2166136261u;
    for (const char c : name) {
        const uint8_t byte = uint8_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        hash = (hash ^ byte) * 16777619u;
    }
    return hash;
}

void PackDirIndex::Clear()
{
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_count = 0;
}

void PackDirIndex::Build(const std::vector<uint8_t>& run)
{
    size_t count = 0;
    PackDir::Entry entry;
    for (size_t offset = 0; PackDir::EntryAt(run, offset, entry); offset = entry.End())
        ++count;
    size_t capacity = 16;
    // Nine entries need 18 slots, so 16 doubles to 32; powers of two let Mask() replace a modulo.
    while (capacity < 2 * count)
        capacity *= 2;
    m_slots.assign(capacity, 0);
    m_count = 0;
    for (size_t offset = 0; PackDir::EntryAt(run, offset, entry); offset = entry.End())
        Place(run, uint32_t(offset + 1));
}

void PackDirIndex::Place(const std::vector<uint8_t>& run, uint32_t slotValue)
{
    size_t slot = Hash(NameAt(run, slotValue - 1)) & Mask();
    while (m_slots[slot] != 0)
        slot = (slot + 1) & Mask();
    m_slots[slot] = slotValue;
    ++m_count;
}

void PackDirIndex::Grow(const std::vector<uint8_t>& run)
{
    std::vector<uint32_t> old(m_slots.size() * 2, 0);
    old.swap(m_slots);
    m_count = 0;
    // Home slots depend on the mask, so values are placed anew rather than copied.
    for (const uint32_t value : old)
        if (value != 0)
            Place(run, value);
}

size_t PackDirIndex::Find(const std::vector<uint8_t>& run, std::string_view name) const
{
    for (size_t slot = Hash(name) & Mask(); m_slots[slot] != 0; slot = (slot + 1) & Mask()) {
        const size_t offset = m_slots[slot] - 1;
        if (PackDir::SameName(NameAt(run, offset), name))
            return offset;
    }
    return kNone;
}

void PackDirIndex::Insert(const std::vector<uint8_t>& run, size_t offset)
{
    if (2 * (m_count + 1) > m_slots.size())
        Grow(run);
    Place(run, uint32_t(offset + 1));
}

void PackDirIndex::Erase(const std::vector<uint8_t>& run, size_t offset, size_t length)
{
    size_t slot = Hash(NameAt(run, offset)) & Mask();
    // The offset must be one the index holds, since the probe stops at nothing else.
    while (m_slots[slot] != offset + 1)
        slot = (slot + 1) & Mask();
    // Backward-shift deletion: entries probed past the hole move into it, so no lookup stops early.
    for (size_t next = (slot + 1) & Mask(); m_slots[next] != 0; next = (next + 1) & Mask()) {
        // With 16 slots, a hole at 15 and an entry at 1, home 15 moves into the hole, while home 0
        // stays because it would land before its own home.
        const size_t home = Hash(NameAt(run, m_slots[next] - 1)) & Mask();
        const bool movable = slot <= next ? (home <= slot || home > next) : (home <= slot && home > next);
        if (movable) {
            m_slots[slot] = m_slots[next];
            slot = next;
        }
    }
    m_slots[slot] = 0;
    --m_count;
    // Erasing 24 bytes at 40 turns the value 65 into 41.
    for (uint32_t& value : m_slots)
        if (value > offset + 1)
            value -= uint32_t(length);
}

} // namespace KSL

#pragma once
// A hash index over the names of one directory's entry run, so that finding a name in a folder of
// a hundred thousand entries costs what it costs in a folder of ten. It holds only where entries
// start; the names stay in the run, and the index follows the run's edits.
#include <cstdint>
#include <string_view>
#include <vector>

namespace KSL {

class PackDirIndex {
public:
    static constexpr size_t kNone = ~size_t(0);

    // Indexes every entry of a run whose entries were checked to lie inside it.
    void Build(const std::vector<uint8_t>& run);
    void Clear();
    bool IsBuilt() const { return !m_slots.empty(); }

    // Where the entry of that name starts (ASCII letters match either case), or kNone.
    size_t Find(const std::vector<uint8_t>& run, std::string_view name) const;
    // The entry that now starts at `offset` of the run.
    void Insert(const std::vector<uint8_t>& run, size_t offset);
    // Called while the entry at `offset` is still in the run, before the `length` bytes it takes
    // are cut out of it: later entries move down by that much.
    void Erase(const std::vector<uint8_t>& run, size_t offset, size_t length);

private:
    static uint32_t Hash(std::string_view name);
    size_t Mask() const { return m_slots.size() - 1; }
    void Place(const std::vector<uint8_t>& run, uint32_t slotValue);
    void Grow(const std::vector<uint8_t>& run);

    // Open addressing with linear probing; a slot holds an entry's offset + 1, 0 when empty.
    std::vector<uint32_t> m_slots;
    size_t m_count = 0;
};

} // namespace KSL

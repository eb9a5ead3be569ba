#pragma once
// The objects a map holds without a place on its grid, with a copy of their enumeration flags.
// Every placed object starts here until it is given a position, so adding, finding and removing one
// is on the path of each placement: an open-addressing table keyed by the object's address, which
// allocates only as it grows. Saves and enumerations read it in address order.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace KGE {

class GameObject;

class DetachedObjects {
public:
    struct Entry {
        GameObject* object = nullptr;
        uint32_t flags = 0;
    };

    // Adds the object with its flags unless it is held already; says whether it was added.
    bool Add(GameObject* object, uint32_t flags);
    // Sets the object's flags, adding it when it is not held.
    void Set(GameObject* object, uint32_t flags);
    // The flags of a held object, null for one not held.
    uint32_t* Find(const GameObject* object);
    // Says whether the object was held.
    bool Erase(const GameObject* object);
    void Clear();

    size_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    bool Holds(const GameObject* object) const { return Index(object) != kNone; }
    // The entries in the order of the objects' addresses.
    std::vector<Entry> Sorted() const;

private:
    static constexpr size_t kNone = SIZE_MAX;

    size_t Home(const GameObject* object) const;
    size_t Index(const GameObject* object) const;
    void Grow();

    std::vector<Entry> m_slots; // a power of two in size, at most three quarters full; empty slots hold null
    size_t m_count = 0;
};

} // namespace KGE

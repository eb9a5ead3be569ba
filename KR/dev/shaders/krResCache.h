#pragma once
// Resources by key: the first request of a key loads the resource, later ones get further
// references to the same object. Loading runs on one thread (the render thread); other threads may
// look keys up meanwhile, so the map is guarded.
#include "KR/dev/shaders/krOrderedHashMap.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crRefCounted.h"

#include <cstddef>
#include <mutex>

namespace KR {

template <class Key, class T, class Hash>
class ResCache {
public:
    using Value = KSL::RCPtr<T>;

    ResCache() = default;
    ResCache(const ResCache&) = delete;
    ResCache& operator=(const ResCache&) = delete;
    virtual ~ResCache() { ReleaseAll(); }

    // A new reference to the key's resource in `out`. An absent key is loaded when `loadAllowed`;
    // false (with `out` as it was) when it is absent and not loaded.
    bool Get(const Key& key, Value& out, bool loadAllowed)
    {
        if (Value found = Find(key)) {
            out = found;
            return true;
        }
        if (!loadAllowed || !LoadAndInsert(key, 0, 0))
            return false;
        Value found = Find(key);
        if (!found)
            return false;
        out = found;
        return true;
    }

    // Gives a reference back; the entry goes when only the cache still holds its resource. A
    // pointer to something the cache does not hold keeps its reference.
    void Release(Value& pointer)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.Get() != pointer.Get())
                continue;
            ReleaseValue(pointer);
            if (GetRefCount(it->second) == 1) {
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                m_entries.Erase(it->first);
            }
            return;
        }
    }

    // Gives a reference back and drops the entry whatever else still holds its resource: the next
    // request of the key loads it afresh (its file changed), while the holders keep the old one.
    void Forget(Value& pointer)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.Get() != pointer.Get())
                continue;
            ReleaseValue(pointer);
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            m_entries.Erase(it->first);
            return;
        }
    }

    size_t GetCount() const { return m_entries.Size(); }

protected:
    // Creates the resource of a key.
    virtual bool Load(const Key& key, Value& out, int a, int b) = 0;
    virtual void ReleaseValue(Value& pointer) { pointer.Reset(); }
    virtual bool LoadAndInsert(const Key& key, int a, int b)
    {
        Value loaded;
        if (!Load(key, loaded, a, b)) {
            ReleaseValue(loaded);
            return false;
        }
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_entries.Insert(key, loaded);
        return true;
    }
    // How many references the resource has; 0 when the cache does not count them.
    virtual int GetRefCount(const Value&) const { return 0; }

    // Drops every entry; resources still referenced elsewhere outlive the cache. Derived caches
    // call it from their destructors, while their GetRefCount still answers.
    void ReleaseAll()
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        for (auto& entry : m_entries)
            if (GetRefCount(entry.second) > 1)
                KSL_PRINTF(KSL::g_catDebug, "ResCache: object with ref count > 1");
        m_entries.Clear();
    }

    // Entries in insertion order. Only the loading thread changes them; it may walk them without
    // the lock.
    OrderedHashMap<Key, Value, Hash> m_entries;

private:
    Value Find(const Key& key)
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        const Value* found = m_entries.Find(key);
        return found ? *found : Value();
    }

    std::recursive_mutex m_lock;
};

} // namespace KR

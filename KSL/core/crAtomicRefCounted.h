#pragma once
#include "KSL/core/crRefCounted.h"

#include <atomic>
#include <cstdint>

namespace KSL {

// The counter for objects that several threads hold and let go of at once (the meshes and shaders
// that render objects made on one thread share with those freed on another).
class CAtomicRefCounted : public virtual IRefCounted {
public:
    int32_t AddRef() override { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override
    {
        // The last owner's deletion must see every write the other owners made before they let go.
        const int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0)
            delete this;
        return count;
    }
    int32_t GetRefCount() const override { return m_refCount.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_refCount{0};
};

} // namespace KSL

#pragma once
#include "platform/gfx/gfxTypes.h"

#include <atomic>
#include <cstdint>

namespace plat {

class GfxDevice;

// Base of every object a device hands out. The count starts at 1 for the creator; the last Release
// destroys the object and tells its device, from whichever thread it happens on. The device stays
// alive until every object it made is gone.
class GfxObject {
public:
    GfxObject(const GfxObject&) = delete;
    GfxObject& operator=(const GfxObject&) = delete;

    virtual uint32_t AddRef();
    virtual uint32_t Release();

    GfxDevice* GetDevice() const { return m_device; }
    GfxResourceKind Kind() const { return m_kind; }
    GfxPool Pool() const { return m_pool; }
    uint32_t RefCount() const { return m_refs.load(std::memory_order_relaxed); }

    // The back end's own object (GL names and the like); touched on the device thread only.
    uintptr_t backendHandle = 0;

    // Set by the device once the object is in its registry (levels of a texture never are).
    void MarkRegistered();

protected:
    GfxObject(GfxDevice* device, GfxResourceKind kind, GfxPool pool);
    virtual ~GfxObject();

private:
    GfxDevice* m_device;
    GfxResourceKind m_kind;
    GfxPool m_pool;
    bool m_registered = false;
    std::atomic<uint32_t> m_refs{1};
};

// Holds one reference and drops it on scope exit.
template <class T>
class GfxRef {
public:
    GfxRef() = default;
    explicit GfxRef(T* adopted) : m_p(adopted) {}
    GfxRef(const GfxRef& o) : m_p(o.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    GfxRef(GfxRef&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    GfxRef& operator=(GfxRef o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~GfxRef()
    {
        if (m_p)
            m_p->Release();
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Receives an object from a Create or Get call that hands over a reference.
    T** put()
    {
        reset();
        return &m_p;
    }
    void reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }

private:
    T* m_p = nullptr;
};

} // namespace plat

/*
 * Implements the shared reference count and the link to the device's registry, which an object
 * leaves in its destructor if it had been registered.
 */
#include "platform/gfx/gfxObject.h"

#include "platform/gfx/gfxDevice.h"

namespace plat {

GfxObject::GfxObject(GfxDevice* device, GfxResourceKind kind, GfxPool pool)
    : m_device(device), m_kind(kind), m_pool(pool)
{}

GfxObject::~GfxObject()
{
    if (m_device && m_registered)
        m_device->Unregister(this);
}

void GfxObject::MarkRegistered()
{
    m_registered = true;
}

uint32_t GfxObject::AddRef()
{
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t GfxObject::Release()
{
    // acq_rel makes other threads' earlier writes to the object visible to the thread that deletes
    // it.
    uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

} // namespace plat

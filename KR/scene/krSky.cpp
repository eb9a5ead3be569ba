/*
 * Keeps the sky's current and prefetched names under one mutex, so one thread can set them while
 * another reads. Getters return copies made under the lock; drawing and updating only leave trace
 * steps.
 */
#include "KR/scene/krSky.h"

#include "KR/dev/device/krRenderTrace.h"

namespace KR {

bool ISky::SetSky(const char* name, int, int, bool)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A null name is stored as empty, since a std::string cannot be assigned from null.
    m_name = name ? name : "";
    return true;
}

std::string ISky::GetName()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_name;
}

void SkyCylinder::Render(ShaderParams*)
{
    RenderTrace::Step("Sky::Render");
}

void SkyCylinder::PrefetchStart(const char* name)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_prefetched = name ? name : "";
}

std::string SkyCylinder::GetPrefetchedName()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_prefetched;
}

void SkyCylinder::Update()
{
    RenderTrace::Step("Sky::Update");
}

SkyCylinder* CreateSkyCylinder()
{
    return new SkyCylinder();
}

void InitSky()
{
    RenderTrace::Step("InitSky");
}

void ReleaseSky()
{
    RenderTrace::Step("ReleaseSky");
}

} // namespace KR

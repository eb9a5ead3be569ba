#include "EDIT/prefabs/edPrefabFrame.h"

#include "EDIT/prefabs/edPrefab.h"
#include "KR/world/picking/krPrefabFrame.h"
#include "KSL/core/crSync.h"

#include <algorithm>

namespace EDIT {

KSL::Point g_PrefabCorners[4];

namespace {

// Guards the corners and whether they are shown between the frame step and the interface's update.
KSL::CriticalSection s_lock;
bool s_shown = false;

class EditorPrefabFrame final : public KR::PrefabFrameSource {
public:
    bool GetCorners(KSL::Point corners[4]) override
    {
        KSL::ScopedLock lock(s_lock);
        if (s_shown)
            std::copy(g_PrefabCorners, g_PrefabCorners + 4, corners);
        return s_shown;
    }
};

EditorPrefabFrame s_source;

} // namespace

void RegisterPrefabFrame()
{
    KR::SetPrefabFrameSource(&s_source);
}

void ShowPrefabFrame(const Prefab* prefab)
{
    KSL::ScopedLock lock(s_lock);
    s_shown = prefab != nullptr;
    if (prefab)
        prefab->ComputeCorners(g_PrefabCorners);
}

} // namespace EDIT

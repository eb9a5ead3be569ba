#pragma once
// The dynamic texture manager, which keeps the world's large DDS textures in a fixed set of slot
// textures. Stands in until that manager is built: it makes no slot and reads no level, so every
// managed texture shows its fallback atlas image; it keeps the frame's size requests, the uncache
// queue, the objects shown at full resolution, the slot-size threshold and the error texture id.
#include "KR/dev/krTextureTypes.h"
#include "platform/gfx/gfxResources.h"

#include <atomic>
#include <cstddef>
#include <set>
#include <vector>

namespace KGE {
class GameObject;
}

namespace KR {

class AtlasManager;
class CTextureLowLevel;

extern float g_DtmPriorityBoost;
// Half the smallest slot size of the last slot reset.
extern int g_DtmThresholdBase;
// Raised when a setting of the slots changed (any thread); the render loop then resets them.
extern std::atomic<bool> g_bDtmSlotsDirty;
// "Common/ui/system/error.dds", shown for textures that cannot be made.
extern TextureId g_ErrorTextureId;

class CDynamicTextureManager {
public:
    CDynamicTextureManager(CTextureLowLevel& table, AtlasManager& fallback);
    virtual ~CDynamicTextureManager() = default;

    // Raises this frame's request of the id to at least `size`.
    void Request(TextureId id, float size);
    // -1 when nobody asked for the id this frame.
    float GetRequest(TextureId id) const;
    void Uncache(TextureId id);
    const std::vector<TextureId>& UncacheQueue() const { return m_uncache; }
    plat::GfxTexture* GetTexture(TextureId id);
    TextureRect GetAtlasRect(TextureId id) const;

    // Starts the frame: every request back to -1.
    void Flush();
    void Update();
    // Asks the render thread to reset the slots (any thread).
    static void RequestResetSlots() { g_bDtmSlotsDirty = true; }
    static bool IsResetSlotsRequested() { return g_bDtmSlotsDirty; }
    // Render thread: recomputes the slots and clears the request.
    static void ResetSlots();
    void CancelAll() {}
    void OnLostDevice() {}
    bool OnResetDevice(int) { return true; }

    void AddHiResObject(KGE::GameObject* object);
    void RemoveHiResObject(KGE::GameObject* object);

    // The manager has no memory arena to yield: callers fall back on the heap.
    static bool MemoryYielded() { return false; }
    static void* AllocYielded(size_t) { return nullptr; }
    static bool FreeYielded(void*) { return false; }
    static void RequestMemoryYield(size_t) {}
    static void RequestMemoryReclaim() {}
    // Render thread, after an interface frame.
    static void ProcessMemoryYield();

private:
    CTextureLowLevel& m_table;
    AtlasManager& m_fallback;
    std::vector<float> m_requests;
    std::vector<TextureId> m_uncache;
    std::set<KGE::GameObject*> m_hiResObjects;
};

extern CDynamicTextureManager* g_pDtm;

} // namespace KR

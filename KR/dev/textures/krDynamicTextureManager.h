#pragma once
// The dynamic texture manager keeps the world's large DDS textures in a fixed set of square slot
// textures within a share of the video memory: every frame it turns the size at which each texture
// is shown into wanted mip sizes, lets old slot contents decay, and fills free or less useful slots
// by reading only the mip levels that fit. A texture without a slot is drawn from its fallback
// atlas image. Every operation runs under g_TextureLock (the full-resolution object set under
// g_DtmLock, taken after it).
#include "KR/dev/device/krDeviceLostRestorer.h"
#include "KR/dev/textures/krTextureTypes.h"
#include "KSL/mem/memStatsSender.h"
#include "platform/gfx/gfxResources.h"
#include "platform/gfx/gfxTypes.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace KGE {
class GameObject;
}

namespace KR {

class AtlasManager;
class CAsyncDDSReader;
class CTextureLowLevel;

// The settings scripts change from their thread, read by the render thread.
extern std::atomic<float> g_DtmPriorityBoost;
// Wanted sizes round up (true) or down.
extern std::atomic<bool> g_bDtmAccurate;
// Half the smallest slot size of the last slot reset.
extern std::atomic<int> g_DtmThresholdBase;
// Bytes of the slot textures made by the last slot reset.
extern int g_DtmSlotMemory;
// Raised when a setting of the slots changed (any thread); the render loop then resets them.
extern std::atomic<bool> g_bDtmSlotsDirty;
// "Common/ui/system/error.dds", shown for textures that cannot be made.
extern TextureId g_ErrorTextureId;

// The slot size a texture of this width wants when it is shown at `request` pixels.
int DtmWantedSize(int width, float request);
// The smallest and largest slot sizes the settings ask for, as powers of two from 4 to 4096.
uint32_t DtmMinSlotSize();
uint32_t DtmMaxSlotSize();

enum class DtmSlotState : int32_t { Idle = 0, Reading = 1, Loaded = 2 };

// Asks for the textures an object shows at full resolution; registered by the scene, which knows
// the objects' render data and materials.
using DtmHiResObjectRequester = void (*)(KGE::GameObject* object);

class CDynamicTextureManager : public DeviceLostRestorer, public KSL::StatsSender {
public:
    struct Slot {
        DtmSlotState state = DtmSlotState::Idle;
        uint32_t size = 0;
        plat::GfxFormat format = plat::GfxFormat::Unknown;
        TextureId textureId = kNoTexture; // held or being read; an idle slot with one keeps an old copy
        float priority = 0.0f;
        plat::GfxTexture* texture = nullptr;
        int32_t readRequest = -1;
        CAsyncDDSReader* reader = nullptr; // the reader the request went to
        uint32_t readyTime = 0;            // tick before which the slot is not reconsidered
        int32_t releaseFrame = 0;
        int32_t loadFrame = 0;
    };

    CDynamicTextureManager(CTextureLowLevel& table, AtlasManager& fallback);
    ~CDynamicTextureManager() override;

    // Raises this frame's request of the id to at least `size`.
    void Request(TextureId id, float size);
    // -1 when nobody asked for the id this frame.
    float GetRequest(TextureId id) const;
    void Uncache(TextureId id);
    const std::vector<TextureId>& UncacheQueue() const { return m_uncache; }
    plat::GfxTexture* GetTexture(TextureId id);
    TextureRect GetAtlasRect(TextureId id) const;
    // The slot holding the id's current copy, or -1.
    int32_t GetLoadedSlot(TextureId id) const { return At(m_loadedSlot, id); }
    int32_t GetPendingSlot(TextureId id) const { return At(m_pendingSlot, id); }
    const std::vector<Slot>& Slots() const { return m_slots; }
    const std::map<uint32_t, std::vector<int32_t>>& SizeTable() const { return m_sizeTable; }

    // Starts the frame: every request back to -1, then the full-resolution objects ask again.
    void Flush();
    // The per-frame work: polls reads, works the uncache queue, decays and serves requests.
    void Update();
    static void RequestResetSlots() { g_bDtmSlotsDirty = true; }
    static bool IsResetSlotsRequested() { return g_bDtmSlotsDirty; }
    // Render thread: makes the slots anew from the settings, within the video-memory budget.
    void ResetSlots();
    // Cancels every read and empties every slot; the slot textures stay.
    void CancelAll();
    void OnLostDevice() override;
    bool OnResetDevice(int pass) override;
    int GetStats(float, int, int, char*, int) override { return 0; }

    // The overlay of the slots of one size, drawn on the registered debug canvas.
    void DrawDebug(const plat::GfxRect& box, uint32_t size);

    void AddHiResObject(KGE::GameObject* object);
    void RemoveHiResObject(KGE::GameObject* object);
    // Under g_DtmLock: an object leaving the set (its destructor) waits until the visit is done.
    void ForEachHiResObject(const std::function<void(KGE::GameObject*)>& visit);
    static void SetHiResObjectRequester(DtmHiResObjectRequester requester);
    void RequestHiResObjects();

    // The number of low-level entries per pixel format.
    std::map<plat::GfxFormat, int> CountFormats();

    // Tuning switches of the script table.
    void SetForceFallbacks(bool on) { m_forceFallbacks = on; }
    void SetForceErrorTexture(bool on) { m_forceErrorTexture = on; }
    void SetDebugTextures(bool on, bool accurateMode);
    void SetStatsRecord(bool on) { m_statsRecord = on; }
    void SetClampError(bool on) { m_clampError = on; }
    void SetReloadDelay(int32_t milliseconds) { m_reloadDelay = milliseconds; }
    void SetDecay(float factor) { m_decay = factor; }
    int32_t GetFrameCount() const { return m_frame; }
    // Byte size, count and texel count of the running slot reads.
    int32_t BytesInFlight() const { return m_bytesInFlight; }
    int32_t ReadsInFlight() const { return m_readsInFlight; }
    int32_t PixelsInFlight() const { return m_pixelsInFlight; }

    // The manager has no memory arena to yield: callers fall back on the heap.
    static bool MemoryYielded() { return false; }
    static void* AllocYielded(size_t) { return nullptr; }
    static bool FreeYielded(void*) { return false; }
    static void RequestMemoryYield(size_t) {}
    static void RequestMemoryReclaim() {}
    // Render thread, after an interface frame.
    static void ProcessMemoryYield();

private:
    struct PendingRequest {
        TextureId id;
        float priority;
    };
    static int32_t At(const std::vector<int32_t>& table, TextureId id)
    {
        return id >= 0 && size_t(id) < table.size() ? table[size_t(id)] : -1;
    }
    static void Put(std::vector<int32_t>& table, TextureId id, int32_t slot);

    void AddSlot(plat::GfxFormat format, uint32_t size);
    void CreateSlots(uint32_t minSize, uint32_t maxSize, int64_t budget);
    void EnsureSizeEntries();
    void StartLoad(int32_t slot, TextureId id);
    void PollSlot(int32_t slot);
    void CancelRead(int32_t slot);
    void ReleaseSlot(int32_t slot);
    void ClearSlot(int32_t slot);
    void ProcessUncacheQueue();
    void DecayPriorities();
    void ReviewRecentSlots(uint32_t now);
    void BuildRequestList(uint32_t now);
    void ServeRequests();
    bool ServeRequest(const PendingRequest& request, uint32_t size, std::vector<int32_t>& loaded,
                      std::vector<int32_t>& old, std::vector<int32_t>& free);
    void CountInFlight(const Slot& slot, int sign);

    CTextureLowLevel& m_table;
    AtlasManager& m_fallback;
    std::map<uint32_t, std::vector<int32_t>> m_sizeTable;
    std::vector<float> m_requests;
    std::vector<int32_t> m_loadedSlot;
    std::vector<int32_t> m_pendingSlot;
    std::vector<Slot> m_slots;
    std::vector<PendingRequest> m_requestList;
    std::vector<TextureId> m_uncache;
    std::set<KGE::GameObject*> m_hiResObjects;
    float m_decay = 0.95f;
    bool m_debugTextures = false, m_statsRecord = false, m_forceFallbacks = false, m_forceErrorTexture = false,
         m_debugAccurate = false, m_clampError = false;
    int32_t m_frame = 0;
    int32_t m_bytesInFlight = 0, m_readsInFlight = 0, m_pixelsInFlight = 0;
    int32_t m_reloadDelay = 1000;
    uint32_t m_now = 0;
};

extern CDynamicTextureManager* g_pDtm;

} // namespace KR

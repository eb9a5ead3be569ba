/*
 * Streams textures into a set of existing device textures, the slots, grouped by size. Callers
 * leave the size they want through Request; Update then polls running reads, decays priorities,
 * releases misfits, lists unmet requests and serves them from the largest slot size down. A slot
 * is idle, reading or loaded, and m_pendingSlot and m_loadedSlot map a texture id to its slot in
 * the last two states, so they must change together with the state. GetTexture hands out the
 * loaded slot's texture or else the fallback atlas. Flush forgets the requests, so it belongs
 * between rounds of Request calls.
 */
#include "KR/dev/textures/krDynamicTextureManager.h"

#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/textures/krAsyncDDSReader.h"
#include "KR/dev/textures/krAtlasManager.h"
#include "KR/dev/textures/krTextureLocks.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KSL/core/crDebug.h"
#include "platform/sys/sysClock.h"

#include <algorithm>

namespace KR {

std::atomic<float> g_DtmPriorityBoost = 1.7f;
std::atomic<bool> g_bDtmAccurate = true;
std::atomic<int> g_DtmThresholdBase = 32;
int g_DtmSlotMemory = 0;
std::atomic<bool> g_bDtmSlotsDirty{false};
TextureId g_ErrorTextureId = kNoTexture;
CDynamicTextureManager* g_pDtm = nullptr;

namespace {

// Registered for the configuration to switch; the texture code logs nothing through them.
KSL::DebugCategory g_catAtlasManager(5, "AtlasManager");
KSL::DebugCategory g_catDTM(2, "dbgDTMCat");
constexpr int kStatsPriority = 1100;
constexpr int kRestorePass = 2;
DtmHiResObjectRequester s_hiResRequester = nullptr;

// Ticks compare across the counter's wrap.
bool TickReached(uint32_t now, uint32_t time)
{
    // The unsigned difference is read as signed: now 5 and time 0xFFFFFFF0 differ by 21, so the
    // time is reached. This holds while the two are less than 2^31 ticks apart.
    return int32_t(now - time) >= 0;
}
} // namespace

// Halves the width until it is at most twice the boosted request. Width 1024 and request 100 at
// boost 1.7 give 170: 1024 and 512 exceed 340, 256 does not, so 256 is wanted. With g_bDtmAccurate
// off, 256 is above 170 and is halved once more to 128.
int DtmWantedSize(int width, float request)
{
    // Written as a negation so that NaN also gives 0.
    if (!(request > 0.0f) || width <= 0)
        return 0;
    // Requests beyond any texture's width want the whole texture; the cut keeps the conversion
    // to an integer defined.
    const float scaled = g_DtmPriorityBoost * request;
    // The bound also keeps 2 * boosted below 2^31 in the loop.
    if (!(scaled < float(1 << 30)))
        return width;
    const int boosted = int(scaled);
    int wanted = width;
    while (wanted > 0 && wanted > 2 * boosted)
        wanted /= 2;
    if (!g_bDtmAccurate && wanted > boosted)
        wanted /= 2;
    return wanted;
}

CDynamicTextureManager::CDynamicTextureManager(CTextureLowLevel& table, AtlasManager& fallback)
    : DeviceLostRestorer(kRestorePass), KSL::StatsSender(kStatsPriority), m_table(table), m_fallback(fallback)
{
    g_ErrorTextureId = m_table.GetOrAddTexture("Common/ui/system/error.dds", TextureLoadMode::Static);
}

CDynamicTextureManager::~CDynamicTextureManager()
{
    Unregister();
    // Reads are started with the slot's texture as their target, so they are cancelled before the
    // textures are released.
    for (size_t i = 0; i < m_slots.size(); ++i)
        CancelRead(int32_t(i));
    for (Slot& slot : m_slots)
        if (slot.texture)
            slot.texture->Release();
}

// Serves both id tables: they are indexed by texture id, grow on demand and hold -1 for no slot.
void CDynamicTextureManager::Put(std::vector<int32_t>& table, TextureId id, int32_t slot)
{
    if (id < 0)
        return;
    if (size_t(id) >= table.size())
        table.resize(size_t(id) + 1, -1);
    table[size_t(id)] = slot;
}

// The largest size since the last Flush wins: 64, then 200, then 100 leaves 200. Ids passed over
// by the growth get 0, for which BuildRequestList loads nothing.
void CDynamicTextureManager::Request(TextureId id, float size)
{
    if (id < 0)
        return;
    if (size_t(id) >= m_requests.size())
        m_requests.resize(size_t(id) + 1, 0.0f);
    m_requests[size_t(id)] = std::max(m_requests[size_t(id)], size);
}

float CDynamicTextureManager::GetRequest(TextureId id) const
{
    return id >= 0 && size_t(id) < m_requests.size() ? m_requests[size_t(id)] : -1.0f;
}

void CDynamicTextureManager::Uncache(TextureId id)
{
    m_uncache.push_back(id);
}

void CDynamicTextureManager::SetDebugTextures(bool on, bool accurateMode)
{
    m_debugTextures = on;
    m_debugAccurate = accurateMode;
}

// The modes are tried in a fixed order: error texture, forced fallback, white debug texture, then
// the loaded slot. An id whose first read is still running gets the fallback's texture.
plat::GfxTexture* CDynamicTextureManager::GetTexture(TextureId id)
{
    if (m_forceErrorTexture)
        return m_table.IsValid(g_ErrorTextureId) ? m_table.GetDeviceTexture(g_ErrorTextureId) : nullptr;
    if (!m_forceFallbacks) {
        if (m_debugTextures)
            return m_table.GetDeviceTexture(
                m_table.GetOrAddTexture("common/ui/system/white.dds", TextureLoadMode::Static));
        const int32_t slot = GetLoadedSlot(id);
        if (slot >= 0)
            return m_slots[size_t(slot)].texture;
    }
    return m_fallback.GetTexture(id);
}

// Goes with GetTexture: a slot holds its texture alone and gets the default rectangle, while a
// texture in the fallback atlas needs its place there.
TextureRect CDynamicTextureManager::GetAtlasRect(TextureId id) const
{
    if (m_forceFallbacks || GetLoadedSlot(id) < 0)
        return m_fallback.GetRect(id);
    return {};
}

void CDynamicTextureManager::Flush()
{
    // Cleared before the requester runs, so that requests it makes are kept.
    std::fill(m_requests.begin(), m_requests.end(), -1.0f);
    RequestHiResObjects();
}

void CDynamicTextureManager::Update()
{
    ++m_frame;
    if (m_forceFallbacks)
        return;
    // Polled first, so a read that has finished counts as loaded in the steps below.
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].state == DtmSlotState::Reading)
            PollSlot(int32_t(i));
    m_now = plat::TickCount();
    ProcessUncacheQueue();
    // Has to precede the review, which judges slots by the priorities raised here to the current
    // requests. The list is built last, so a texture whose slot was just released can appear in
    // it.
    DecayPriorities();
    ReviewRecentSlots(m_now);
    BuildRequestList(m_now);
    if (!m_requestList.empty() && !m_sizeTable.empty())
        ServeRequests();
}

// Counts the top level alone: a 256 x 256 DXT1 slot stands for 65536 texels and 32768 bytes. At
// 16384, the largest size the configuration permits, A8R8G8B8 reaches 2^30 bytes, which fits
// int32_t.
void CDynamicTextureManager::CountInFlight(const Slot& slot, int sign)
{
    const int32_t texels = int32_t(slot.size * slot.size);
    int32_t bytes = 0;
    switch (slot.format) {
    case plat::GfxFormat::A8R8G8B8: bytes = texels * 4; break;
    case plat::GfxFormat::DXT1: bytes = texels / 2; break;
    case plat::GfxFormat::DXT3:
    case plat::GfxFormat::DXT5: bytes = texels; break;
    default: break;
    }
    m_readsInFlight += sign;
    m_pixelsInFlight += sign * texels;
    m_bytesInFlight += sign * bytes;
}

void CDynamicTextureManager::StartLoad(int32_t index, TextureId id)
{
    Slot& slot = m_slots[size_t(index)];
    slot.state = DtmSlotState::Idle;
    slot.priority = 0.0f;
    slot.readRequest = -1;
    // Kept with the slot, so that Poll and Cancel go to the reader selected at the start even if
    // the selection changes meanwhile.
    slot.reader = &m_table.SelectedReader();
    const int32_t request = m_table.RequestLevels(id, slot.texture);
    slot.textureId = id;
    slot.readyTime = m_now + uint32_t(m_reloadDelay);
    // A refused read leaves the slot free; while the request stands, the next Update can list the
    // texture again.
    if (request < 0) {
        ClearSlot(index);
        return;
    }
    slot.readRequest = request;
    slot.state = DtmSlotState::Reading;
    Put(m_pendingSlot, id, index);
    slot.loadFrame = m_frame;
    CountInFlight(slot, 1);
}

void CDynamicTextureManager::PollSlot(int32_t index)
{
    Slot& slot = m_slots[size_t(index)];
    const int status = slot.reader->Poll(slot.readRequest);
    if (status == CAsyncDDSReader::kPending)
        return;
    CountInFlight(slot, -1);
    slot.readRequest = -1;
    Put(m_pendingSlot, slot.textureId, -1);
    if (status != CAsyncDDSReader::kDone) {
        ClearSlot(index);
        return;
    }
    slot.state = DtmSlotState::Loaded;
    // The former slot is released only now, so the texture stays drawable while another size is
    // being read.
    const int32_t previous = GetLoadedSlot(slot.textureId);
    if (previous >= 0 && previous != index)
        ReleaseSlot(previous);
    Put(m_loadedSlot, slot.textureId, index);
}

void CDynamicTextureManager::CancelRead(int32_t index)
{
    Slot& slot = m_slots[size_t(index)];
    if (slot.state != DtmSlotState::Reading)
        return;
    slot.reader->Cancel(slot.readRequest);
    CountInFlight(slot, -1);
    slot.readRequest = -1;
    slot.state = DtmSlotState::Idle;
    if (GetPendingSlot(slot.textureId) == index)
        Put(m_pendingSlot, slot.textureId, -1);
}

// Keeps textureId, which marks the slot as an old copy that ServeRequest can take back without a
// read; releaseFrame tells which copy is oldest.
void CDynamicTextureManager::ReleaseSlot(int32_t index)
{
    Slot& slot = m_slots[size_t(index)];
    CancelRead(index);
    slot.state = DtmSlotState::Idle;
    slot.releaseFrame = m_frame;
    if (GetLoadedSlot(slot.textureId) == index)
        Put(m_loadedSlot, slot.textureId, -1);
}

// Unlike ReleaseSlot it forgets the texture, so the slot counts as free.
void CDynamicTextureManager::ClearSlot(int32_t index)
{
    Slot& slot = m_slots[size_t(index)];
    CancelRead(index);
    slot.state = DtmSlotState::Idle;
    if (GetLoadedSlot(slot.textureId) == index)
        Put(m_loadedSlot, slot.textureId, -1);
    slot.textureId = kNoTexture;
    slot.readRequest = -1;
    slot.priority = 0.0f;
}

void CDynamicTextureManager::ProcessUncacheQueue()
{
    // An id stays queued while its read runs. If the texture is requested by then, the id leaves
    // the queue and its slots stay; otherwise each slot holding it is cleared, old copies of other
    // sizes included.
    std::erase_if(m_uncache, [this](TextureId id) {
        if (GetPendingSlot(id) >= 0)
            return false;
        if (GetRequest(id) < 0.0f)
            for (size_t i = 0; i < m_slots.size(); ++i)
                if (m_slots[i].textureId == id)
                    ClearSlot(int32_t(i));
        return true;
    });
}

void CDynamicTextureManager::DecayPriorities()
{
    // All slots fade, then current requests lift their loaded slots: at a decay of 0.9, priority
    // 100 falls to 90, which a request of 80 leaves alone and one of 120 raises to 120.
    for (Slot& slot : m_slots)
        slot.priority *= m_decay;
    for (size_t id = 0; id < m_requests.size(); ++id) {
        const int32_t slot = GetLoadedSlot(TextureId(id));
        if (m_requests[id] >= 0.0f && slot >= 0)
            m_slots[size_t(slot)].priority = std::max(m_slots[size_t(slot)].priority, m_requests[id]);
    }
}

void CDynamicTextureManager::ReviewRecentSlots(uint32_t now)
{
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const Slot& slot = m_slots[i];
        // Only slots whose ready time has not passed are reviewed: with a read started at 1000 and
        // a delay of 500, that is up to 1500. Later the slot is left alone here.
        if (slot.state != DtmSlotState::Loaded || !TickReached(slot.readyTime, now))
            continue;
        // With the slot's own size as the width, the result can only be equal or smaller, so this
        // finds textures that want less.
        if (GetLoadedSlot(slot.textureId) != int32_t(i) ||
            DtmWantedSize(int(slot.size), slot.priority) != int(slot.size))
            ReleaseSlot(int32_t(i));
    }
}

void CDynamicTextureManager::BuildRequestList(uint32_t now)
{
    m_requestList.clear();
    const int minSize = int(DtmMinSlotSize());
    for (size_t i = 0; i < m_requests.size(); ++i) {
        const TextureId id = TextureId(i);
        const float request = m_requests[i];
        // A texture being read is skipped, or it would take a second slot.
        if (request <= 0.0f || GetPendingSlot(id) >= 0 || !m_table.IsValid(id))
            continue;
        const int wanted = DtmWantedSize(m_table.GetEntry(id).width, request);
        if (wanted < minSize)
            continue;
        // A loaded texture competes again only once its ready time is reached and only for another
        // size, which limits reloading.
        const int32_t loaded = GetLoadedSlot(id);
        if (loaded < 0 ||
            (TickReached(now, m_slots[size_t(loaded)].readyTime) && wanted != int(m_slots[size_t(loaded)].size)))
            m_requestList.push_back({id, request});
    }
    std::stable_sort(m_requestList.begin(), m_requestList.end(),
                     [](const PendingRequest& a, const PendingRequest& b) { return a.priority > b.priority; });
}

void CDynamicTextureManager::ServeRequests()
{
    std::vector<bool> served(m_requestList.size(), false);
    size_t left = m_requestList.size();
    // Read before the loop, since m_sizeTable[size] adds an empty entry for a missing size.
    const size_t sizes = m_sizeTable.size();
    uint32_t size = DtmMaxSlotSize();
    for (size_t step = 0; step < sizes && left > 0 && size > 0; ++step, size /= 2) {
        std::vector<int32_t> loaded, old, free;
        for (int32_t index : m_sizeTable[size]) {
            const Slot& slot = m_slots[size_t(index)];
            // Slots being read go into none of the lists, so they cannot be taken.
            if (slot.state == DtmSlotState::Loaded)
                loaded.push_back(index);
            else if (slot.state == DtmSlotState::Idle)
                (slot.textureId != kNoTexture ? old : free).push_back(index);
        }
        // The strongest request has first pick at each size. One left over tries the next smaller
        // size, so a texture wanting 1024 may settle for 512.
        for (size_t r = 0; r < m_requestList.size(); ++r) {
            if (served[r])
                continue;
            if (ServeRequest(m_requestList[r], size, loaded, old, free)) {
                served[r] = true;
                --left;
            }
        }
    }
}

bool CDynamicTextureManager::ServeRequest(const PendingRequest& request, uint32_t size, std::vector<int32_t>& loaded,
                                          std::vector<int32_t>& old, std::vector<int32_t>& free)
{
    const TextureId id = request.id;
    const CTextureLowLevel::Entry& entry = m_table.GetEntry(id);
    if (DtmWantedSize(entry.width, request.priority) < int(size))
        return false;
    const auto holds = [&](int32_t index) { return m_slots[size_t(index)].textureId == id; };
    const auto ofFormat = [&](int32_t index) { return m_slots[size_t(index)].format == entry.format; };

    // A slot of this size that holds the texture already.
    if (const auto it = std::find_if(loaded.begin(), loaded.end(), holds); it != loaded.end()) {
        // Counting this as served keeps the request from taking a smaller slot in a later step.
        Put(m_loadedSlot, id, *it);
        return true;
    }
    // An old copy taken back without reading.
    if (const auto it = std::find_if(old.begin(), old.end(), holds); it != old.end()) {
        const int32_t index = *it;
        if (const int32_t current = GetLoadedSlot(id); current >= 0)
            ReleaseSlot(current);
        m_slots[size_t(index)].state = DtmSlotState::Loaded;
        Put(m_loadedSlot, id, index);
        old.erase(it);
        loaded.push_back(index);
        return true;
    }
    // StartLoad reads into the slot's existing texture, so the formats have to match.
    if (const auto it = std::find_if(free.begin(), free.end(), ofFormat); it != free.end()) {
        const int32_t index = *it;
        free.erase(it);
        StartLoad(index, id);
        return true;
    }
    // The old copy released longest ago.
    auto oldest = old.end();
    for (auto it = old.begin(); it != old.end(); ++it)
        if (ofFormat(*it) &&
            (oldest == old.end() || m_slots[size_t(*it)].releaseFrame < m_slots[size_t(*oldest)].releaseFrame))
            oldest = it;
    if (oldest != old.end()) {
        const int32_t index = *oldest;
        old.erase(oldest);
        ClearSlot(index);
        StartLoad(index, id);
        return true;
    }
    // The least useful loaded slot whose texture now wants less than its size.
    auto weakest = loaded.end();
    // A slot whose texture still wants this size is not evicted. A 512 slot whose 1024 wide
    // texture has faded to priority 60 wants only 128 at boost 1.7, so it is a candidate.
    for (auto it = loaded.begin(); it != loaded.end(); ++it) {
        const Slot& slot = m_slots[size_t(*it)];
        if (!ofFormat(*it) || !m_table.IsValid(slot.textureId) ||
            DtmWantedSize(m_table.GetEntry(slot.textureId).width, slot.priority) >= int(size))
            continue;
        if (weakest == loaded.end() || slot.priority < m_slots[size_t(*weakest)].priority)
            weakest = it;
    }
    if (weakest != loaded.end()) {
        const int32_t index = *weakest;
        loaded.erase(weakest);
        // Removes the former texture's entry in m_loadedSlot, which would otherwise point to a
        // slot holding another image.
        ClearSlot(index);
        StartLoad(index, id);
        return true;
    }
    return false;
}

void CDynamicTextureManager::SetHiResObjectRequester(DtmHiResObjectRequester requester)
{
    s_hiResRequester = requester;
}

void CDynamicTextureManager::RequestHiResObjects()
{
    KSL::ScopedLock lock(g_DtmLock);
    if (!s_hiResRequester)
        return;
    // The set is walked under g_DtmLock, so the requester must not add or remove objects.
    for (KGE::GameObject* object : m_hiResObjects)
        s_hiResRequester(object);
}

void CDynamicTextureManager::AddHiResObject(KGE::GameObject* object)
{
    KSL::ScopedLock lock(g_DtmLock);
    // The raw pointer is kept and later handed to callbacks, so an object has to be removed before
    // it is destroyed.
    m_hiResObjects.insert(object);
}

void CDynamicTextureManager::RemoveHiResObject(KGE::GameObject* object)
{
    KSL::ScopedLock lock(g_DtmLock);
    m_hiResObjects.erase(object);
}

void CDynamicTextureManager::ForEachHiResObject(const std::function<void(KGE::GameObject*)>& visit)
{
    KSL::ScopedLock lock(g_DtmLock);
    for (KGE::GameObject* object : m_hiResObjects)
        visit(object);
}

// Counts each entry of the texture table, whether or not it has a slot.
std::map<plat::GfxFormat, int> CDynamicTextureManager::CountFormats()
{
    std::map<plat::GfxFormat, int> counts;
    for (size_t id = 0; id < m_table.GetCount(); ++id)
        ++counts[m_table.GetEntry(TextureId(id)).format];
    return counts;
}

void CDynamicTextureManager::ProcessMemoryYield()
{
    RenderTrace::Step("DTM::ProcessMemoryYield");
}

} // namespace KR

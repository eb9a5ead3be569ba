/*
 * Gathers the texture sizes asked for during a frame and answers texture lookups from the fallback
 * atlas. Flush opens a frame by clearing the requests, and Request then raises them. Separately, a
 * changed slot setting raises a shared flag, which ResetSlots lowers when it recomputes the
 * threshold.
 */
#include "KR/dev/krDynamicTextureManager.h"

#include "KR/dev/krAtlasManager.h"
#include "KR/dev/krConfigVars.h"
#include "KR/dev/krRenderTrace.h"
#include "KR/dev/krTextureLocks.h"
#include "KR/dev/krTextureLowLevel.h"

#include <algorithm>

namespace KR {

float g_DtmPriorityBoost = 1.7f;
int g_DtmThresholdBase = 32;
std::atomic<bool> g_bDtmSlotsDirty{false};
TextureId g_ErrorTextureId = kNoTexture;
CDynamicTextureManager* g_pDtm = nullptr;

CDynamicTextureManager::CDynamicTextureManager(CTextureLowLevel& table, AtlasManager& fallback)
    : m_table(table), m_fallback(fallback)
{
    g_ErrorTextureId = m_table.GetOrAddTexture("Common/ui/system/error.dds", TextureLoadMode::Static);
}

void CDynamicTextureManager::Request(TextureId id, float size)
{
    if (id < 0)
        return;
    // Requests are indexed by texture id, so the array grows to the highest id seen and Flush
    // keeps its length.
    if (size_t(id) >= m_requests.size())
        m_requests.resize(size_t(id) + 1, 0.0f);
    // The largest request of the frame wins: 32 followed by 128 leaves 128.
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

plat::GfxTexture* CDynamicTextureManager::GetTexture(TextureId id)
{
    return m_fallback.GetTexture(id);
}

TextureRect CDynamicTextureManager::GetAtlasRect(TextureId id) const
{
    return m_fallback.GetRect(id);
}

void CDynamicTextureManager::Flush()
{
    std::fill(m_requests.begin(), m_requests.end(), -1.0f);
}

void CDynamicTextureManager::Update()
{
    // No slot holds a copy of any texture, so nothing is left to empty.
    m_uncache.clear();
}

void CDynamicTextureManager::ResetSlots()
{
    RenderTrace::Step("DTM::ResetSlots");
    KSL::ScopedLock lock(g_TextureLock);
    // Lowered before the setting is read, so a change that arrives during the reset raises it
    // again and brings another one.
    g_bDtmSlotsDirty = false;
    // A smallest slot size of 64 gives a threshold of 32.
    g_DtmThresholdBase = cv::DTM_min_size / 2;
}

void CDynamicTextureManager::ProcessMemoryYield()
{
    RenderTrace::Step("DTM::ProcessMemoryYield");
}

void CDynamicTextureManager::AddHiResObject(KGE::GameObject* object)
{
    // The object set has its own lock, apart from the texture lock. Adding an object twice or
    // removing an absent one changes nothing.
    KSL::ScopedLock lock(g_DtmLock);
    m_hiResObjects.insert(object);
}

void CDynamicTextureManager::RemoveHiResObject(KGE::GameObject* object)
{
    KSL::ScopedLock lock(g_DtmLock);
    m_hiResObjects.erase(object);
}

} // namespace KR

/*
 * Turns texture names into integer ids and back, with one lock around the table. An id is the
 * name's position in a list that only grows, so it stays valid as long as the manager lives. The
 * loading and per-frame methods record a trace step and leave the table alone.
 */
#include "KR/dev/krTextureManager.h"

#include "KR/dev/krRenderTrace.h"

#include <cctype>

namespace KR {

KSL::CriticalSection g_TextureLock;
TextureManager* g_pTextureManager = nullptr;

namespace {
// The smallest managed size is 64 pixels before the first slot reset, with no priority boost.
constexpr int kInitialPriorityThreshold = 32;
} // namespace

void TextureManager::Create(bool dynamicManagement)
{
    RenderTrace::Step("TextureManager::Create");
    // A second call changes nothing, not even the dynamic-management switch.
    if (!g_pTextureManager)
        g_pTextureManager = new TextureManager(dynamicManagement);
}

void TextureManager::Destroy()
{
    RenderTrace::Step("TextureManager::Destroy");
    // The id table goes with the object, so old ids mean nothing to a manager created later.
    delete g_pTextureManager;
    g_pTextureManager = nullptr;
}

void TextureManager::SetDevice(plat::GfxDevice* device)
{
    RenderTrace::Step("TextureManager::SetDevice");
    m_device = device;
}

TextureId TextureManager::GetTextureId(const char* name)
{
    if (!name || !*name)
        return kNoTexture;
    std::string key(name);
    // The cast is needed because tolower is undefined for the negative values a plain char can
    // hold.
    for (char& c : key)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Lookup and insertion share one lock; otherwise two threads could add the same name twice.
    KSL::ScopedLock lock(g_TextureLock);
    auto found = m_ids.find(key);
    if (found != m_ids.end())
        return found->second;
    const TextureId id = TextureId(m_names.size());
    m_names.push_back(key);
    m_ids.emplace(key, id);
    return id;
}

std::string TextureManager::GetTextureName(TextureId id)
{
    KSL::ScopedLock lock(g_TextureLock);
    if (id < 0 || size_t(id) >= m_names.size())
        return std::string();
    // Returns a copy, since another thread may grow the list once the lock is released.
    return m_names[size_t(id)];
}

void TextureManager::LoadTexture(TextureId)
{
    RenderTrace::Step("TextureManager::LoadTexture");
}

void TextureManager::LoadTextureLists()
{
    RenderTrace::Step("TextureManager::LoadTextureLists");
}

void TextureManager::ApplyTextureSet()
{
    RenderTrace::Step("TextureManager::ApplyTextureSet");
}

void TextureManager::LoadAtlasPages()
{
    RenderTrace::Step("TextureManager::LoadAtlasPages");
}

void TextureManager::Update()
{
    RenderTrace::Step("TextureManager::Update");
}

void TextureManager::ServiceReads()
{
    RenderTrace::Step("TextureManager::ServiceReads");
}

void TextureManager::UpdateDtm()
{
    RenderTrace::Step("TextureManager::UpdateDtm");
}

void TextureManager::UnloadAll()
{
    RenderTrace::Step("TextureManager::UnloadAll");
}

int TextureManager::GetPriorityThreshold() const
{
    return kInitialPriorityThreshold;
}

} // namespace KR

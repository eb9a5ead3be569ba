/*
 * Keeps one shared list of sky sprites behind a mutex. Adding a sprite returns the key that later
 * removes it, and readers get a copy of the list, which they can walk without the lock.
 */
#include "KR/scene/krSkySprites.h"

#include "KR/dev/textures/krTextureManager.h"

#include <algorithm>
#include <mutex>

namespace KR {

namespace {

struct SkySpriteList {
    std::mutex lock;
    std::vector<SkySprite> sprites;
    int32_t nextKey = 0;
};

SkySpriteList& List()
{
    static SkySpriteList list;
    return list;
}

} // namespace

int32_t AddSkySprite(const char* textureName, const KSL::Box& startBox, const KSL::Box& endBox, uint32_t startColour,
                     uint32_t endColour, int32_t startTime, int32_t endTime, int32_t blendMode)
{
    // Looked up before the lock is taken, so other users of the list do not wait for the texture
    // manager.
    const TextureId texture =
        g_pTextureManager ? g_pTextureManager->GetTextureId(TextureLoadMode::Static, textureName) : kNoTexture;
    SkySpriteList& list = List();
    std::lock_guard lock(list.lock);
    // Keys count up from 0 under the lock, so two threads cannot get the same one.
    const int32_t key = list.nextKey++;
    list.sprites.push_back({texture, startBox, endBox, startColour, endColour, startTime, endTime, blendMode, key});
    return key;
}

void RemoveSkySprite(int32_t key)
{
    SkySpriteList& list = List();
    std::lock_guard lock(list.lock);
    const auto found =
        std::find_if(list.sprites.begin(), list.sprites.end(), [key](const SkySprite& s) { return s.key == key; });
    // An unknown or already removed key is ignored.
    if (found != list.sprites.end())
        list.sprites.erase(found);
}

void EraseSkySprites()
{
    SkySpriteList& list = List();
    std::lock_guard lock(list.lock);
    // nextKey is not reset, so a key from before the clear does not match a sprite added later.
    list.sprites.clear();
}

std::vector<SkySprite> GetSkySprites()
{
    SkySpriteList& list = List();
    std::lock_guard lock(list.lock);
    return list.sprites;
}

} // namespace KR

/*
 * Keeps the list of sky sprites and computes how each looks at a given time. Adding, removing and
 * copying the list share one mutex, so the drawing side works on its own copy. For each sprite it
 * takes the box, which also yields the time fraction, then the colour from that fraction, then
 * triangles on the cylinder of radius 20 that the sky band uses.
 */
#include "KR/scene/sky/krSkySprites.h"

#include "KR/dev/textures/krTextureManager.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace KR {

namespace {

struct SkySpriteList {
    std::mutex lock;
    std::vector<SkySprite> sprites;
    int32_t nextKey = 0;
};

// Made on first use, so it exists however early a sprite is added.
SkySpriteList& List()
{
    static SkySpriteList list;
    return list;
}

} // namespace

int32_t AddSkySprite(const char* textureName, const KSL::Box& startBox, const KSL::Box& endBox, uint32_t startColour,
                     uint32_t endColour, int32_t startTime, int32_t endTime, int32_t blendMode)
{
    // The texture is looked up before the list is locked, so a slow lookup does not hold up
    // drawing.
    const TextureId texture =
        g_pTextureManager ? g_pTextureManager->GetTextureId(TextureLoadMode::Static, textureName) : kNoTexture;
    SkySpriteList& list = List();
    std::lock_guard lock(list.lock);
    // Keys keep counting after EraseSkySprites, so an old key does not remove a newer sprite.
    const int32_t key = list.nextKey++;
    list.sprites.push_back({texture, startBox, endBox, startColour, endColour, startTime, endTime, blendMode, key});
    return key;
}

// An unknown key changes nothing.
void RemoveSkySprite(int32_t key)
{
    SkySpriteList& list = List();
    std::lock_guard lock(list.lock);
    const auto found =
        std::find_if(list.sprites.begin(), list.sprites.end(), [key](const SkySprite& s) { return s.key == key; });
    if (found != list.sprites.end())
        list.sprites.erase(found);
}

void EraseSkySprites()
{
    SkySpriteList& list = List();
    std::lock_guard lock(list.lock);
    list.sprites.clear();
}

std::vector<SkySprite> GetSkySprites()
{
    SkySpriteList& list = List();
    std::lock_guard lock(list.lock);
    return list.sprites;
}

KSL::Box SkySpriteBoxAt(const SkySprite& sprite, int32_t now, float& fraction)
{
    const int64_t span = int64_t(sprite.endTime) - sprite.startTime;
    // The max keeps the upper bound from falling below the lower one, which clamp does not allow.
    const int64_t t = std::clamp<int64_t>(now, sprite.startTime, std::max(sprite.startTime, sprite.endTime));
    // Start and end at one time: the sprite has arrived.
    fraction = span > 0 ? float(t - sprite.startTime) / float(span) : 1.0f;
    if (span <= 0)
        return sprite.startBox;
    // From 0 to 400 between times 1000 and 3000, time 1500 gives 400 * 500 / 2000 = 100.
    const auto lerp = [&](int32_t a, int32_t b) {
        return int32_t(a + (int64_t(b) - a) * (t - sprite.startTime) / span);
    };
    KSL::Box box = sprite.startBox;
    box.min.x = lerp(sprite.startBox.min.x, sprite.endBox.min.x);
    box.min.y = lerp(sprite.startBox.min.y, sprite.endBox.min.y);
    box.max.x = lerp(sprite.startBox.max.x, sprite.endBox.max.x);
    box.max.y = lerp(sprite.startBox.max.y, sprite.endBox.max.y);
    return box;
}

void SkySpriteColourAt(const SkySprite& sprite, float fraction, float out[4])
{
    // ARGB bytes to red, green, blue, alpha.
    const int shifts[4] = {16, 8, 0, 24};
    for (int i = 0; i < 4; ++i) {
        const float a = float((sprite.startColour >> shifts[i]) & 0xFF);
        const float b = float((sprite.endColour >> shifts[i]) & 0xFF);
        // From byte 0 to 255, a fraction of 0.25 gives 63.75 / 255 = 0.25.
        out[i] = (a + (b - a) * fraction) / 255.0f;
    }
}

int BuildSkySpriteGeometry(const KSL::Box& box, std::vector<SkyVertex>& out)
{
    out.clear();
    // 4096 units are a full turn round the sky: a wider sprite would only cover it again, with
    // as many quads as a script's box asks for.
    const double width = std::clamp<double>(double(box.max.x) - box.min.x, 0.0, 4096.0);
    // One quad for each started 102.4 units, or 9 degrees: a width of 300 gives 3, a full turn 40.
    const int quads = int(std::ceil(width * 0.009765625));
    if (quads <= 0)
        return 0;
    constexpr double kDegrees = 3.14159265358979 / 180.0;
    const double a0 = box.min.x * 360.0 / 4096.0;
    const double da = width * 360.0 / 4096.0 / quads;
    // Heights 0 to 512 run evenly from the band's lower to its upper angle; 256 lies halfway.
    const double e0 = kSkyLowAngle + (kSkyHighAngle - kSkyLowAngle) * box.min.y / 512.0;
    const double e1 = kSkyLowAngle + (kSkyHighAngle - kSkyLowAngle) * box.max.y / 512.0;
    const float z0 = float(20 * std::tan(e0)), z1 = float(20 * std::tan(e1));
    out.reserve(size_t(quads) * 6);
    for (int j = 0; j < quads; ++j) {
        const double a = (a0 + j * da) * kDegrees, b = (a0 + (j + 1) * da) * kDegrees;
        const float px = float(20 * std::cos(a)), py = float(20 * std::sin(a));
        const float qx = float(20 * std::cos(b)), qy = float(20 * std::sin(b));
        const float u = float(j) / float(quads), u1 = float(j + 1) / float(quads);
        // The lower edge takes v = 1 and the upper v = 0, as in the sky band.
        out.push_back({px, py, z0, u, 1});
        out.push_back({px, py, z1, u, 0});
        out.push_back({qx, qy, z0, u1, 1});
        out.push_back({qx, qy, z0, u1, 1});
        out.push_back({px, py, z1, u, 0});
        out.push_back({qx, qy, z1, u1, 0});
    }
    return quads * 2;
}

} // namespace KR

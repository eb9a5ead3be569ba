#pragma once
// Images that scripts place on the sky band (moons, banners, fading glows), each moving and
// fading from a start box and colour to an end box and colour between two times. The list is
// kept in the order the sprites were added; scripts change it on the "Lua" thread and the sky
// reads it on the render thread.
#include "KR/dev/textures/krTextureTypes.h"
#include "KSL/math/crBox.h"

#include <cstdint>
#include <vector>

namespace KR {

struct SkySprite {
    TextureId texture = kNoTexture;
    // x an azimuth in 1/4096 of a turn, y a height in 1/512 of the band; z unused.
    KSL::Box startBox, endBox;
    uint32_t startColour = 0, endColour = 0; // ARGB
    int32_t startTime = 0, endTime = 0;
    int32_t blendMode = 0; // 0 alpha blend, 1 additive, 2 premultiplied
    int32_t key = 0;
};

// One vertex of the sky's geometry: position, then texture coordinates.
struct SkyVertex {
    float x, y, z, u, v;
};

// The band's bottom and top elevation in radians (10 degrees below, 30 above the horizon).
constexpr float kSkyLowAngle = -10.0f * 3.14159265358979f / 180.0f;
constexpr float kSkyHighAngle = 30.0f * 3.14159265358979f / 180.0f;

// Where a sprite is at a time: its box moved from the start box towards the end box, and the
// fraction of the way (1 once its end time has come, also when start and end are the same).
KSL::Box SkySpriteBoxAt(const SkySprite& sprite, int32_t now, float& fraction);
// Its colour at that fraction as red, green, blue, alpha in 0..1.
void SkySpriteColourAt(const SkySprite& sprite, float fraction, float out[4]);
// The quads of a box on the sky cylinder, one per 102.4 units of azimuth, as triangles; the
// triangle count (0 for a box without width).
int BuildSkySpriteGeometry(const KSL::Box& box, std::vector<SkyVertex>& out);

// Appends a sprite of the texture's file and returns its key (keys count up from 0).
int32_t AddSkySprite(const char* textureName, const KSL::Box& startBox, const KSL::Box& endBox, uint32_t startColour,
                     uint32_t endColour, int32_t startTime, int32_t endTime, int32_t blendMode);
// Removes the first sprite with the key, keeping the others' order; nothing when none has it.
void RemoveSkySprite(int32_t key);
void EraseSkySprites();
std::vector<SkySprite> GetSkySprites();

} // namespace KR

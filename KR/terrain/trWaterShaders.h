#pragma once
// Which permutation of the water effect draws the map's water and which the water and seabed
// beyond its edges: each is built for the water options in force and built again when one of them
// changes. The scene renderer tells which of its water features are on for the frame.
#include "KR/dev/shaders/krShaderKey.h"

namespace plat {
class GfxTexture;
}

namespace KR {

// What the scene renderer gives the water: its effective reflection, refraction and shadow-map
// switches, and its pictures the water samples (null when missing): the small reflection when it
// is a texture target, the refraction and the linear depth.
struct WaterScene {
    bool reflection = false, refraction = false, shadow = false;
    plat::GfxTexture* smallReflection = nullptr;
    plat::GfxTexture* refractionTexture = nullptr;
    plat::GfxTexture* linearDepth = nullptr;
};
using WaterSceneSource = WaterScene (*)();
// Registered by the scene renderer at start; without a source every switch is off.
void SetWaterSceneSource(WaterSceneSource source);
WaterScene GetWaterScene();

// The seven inputs of the map water's permutation.
struct WaterShaderOptions {
    bool refraction = false, reflection = false, fresnel = false, specular = false, shadow = false,
         shiftedAnimation = false, foam = false;

    static WaterShaderOptions Current();
    bool operator==(const WaterShaderOptions&) const = default;
};

// The four inputs of the horizon's water and seabed permutations.
struct HorizonShaderOptions {
    bool reflection = false, fresnel = false, specular = false, shiftedAnimation = false;

    static HorizonShaderOptions Current();
    bool operator==(const HorizonShaderOptions&) const = default;
};

// "|REFRACTION|REFLECTION|FRESNEL|SPECULAR|FOAM|SHIFTANIM" for the options that are on, then
// "|GAMMA565INPS" and, without a linear depth texture, "|NODEPTH"; the SHADOW flag with shadow.
ShaderVariant WaterShaderVariant(const WaterShaderOptions& options);
// "|HORIZON|REFLECTION|FRESNEL|SPECULAR|SHIFTANIM" for the options that are on, "|GAMMA565INPS",
// then "|SEABED" for the ground under the water.
ShaderVariant HorizonShaderVariant(const HorizonShaderOptions& options, bool seabed);

} // namespace KR

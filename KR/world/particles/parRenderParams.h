#pragma once
// How an emitter's particles are drawn: written by the emitter (and the constant-direction
// behaviour), read by the particle system when it groups emitters and by the particle renderer.
#include "KR/world/particles/parVec.h"

#include <cstdint>
#include <string>

namespace KR::Particles {

enum BlendMode : int32_t { kBlend = 0, kAdd = 1, kBlendAndAdd = 2, kOverlay = 3 };

struct EmitterRenderParams {
    int32_t blendMode = kBlend;
    std::string texture;
    std::string normalMap;
    // The atlas grid; at least 1 by 1 once the emitter is loaded.
    int32_t framesX = -1, framesY = -1;
    bool global = false;
    bool alongConstDir = false;
    bool viewDependentOpacity = false;
    bool depthWrite = false;
    int32_t alphaTestValue = 10;
    Vec3 constDirection;
    int32_t drawOrder = 0;
    int32_t simulFps = 20;
    int32_t presimMs = 0;
    int32_t softness = 0;

    // The fields that decide how particles are drawn: not the names, the rate or the presimulation.
    bool SameDrawing(const EmitterRenderParams& o) const
    {
        return blendMode == o.blendMode && framesX == o.framesX && framesY == o.framesY && global == o.global &&
               alongConstDir == o.alongConstDir && viewDependentOpacity == o.viewDependentOpacity &&
               depthWrite == o.depthWrite && alphaTestValue == o.alphaTestValue && constDirection == o.constDirection &&
               drawOrder == o.drawOrder && softness == o.softness;
    }
};

} // namespace KR::Particles

#pragma once
// Stands in until shader keys are built: keeps the four flag fields and the extra-defines text and
// orders keys by them; no define is derived from the flags and none reaches the compiler yet.
#include "KSL/core/crStrID.h"

#include <cstdint>
#include <cstring>

namespace KR {

struct ShaderVariant {
    KSL::StrID defines;  // extra defines as "|NAME value" pieces; the empty id when none
    uint32_t materialFlags = 0;
    uint32_t geometryFlags = 0;
    uint16_t passFlags = 0;
    uint16_t gpuFlags = 0;
};

// A shader is one effect file built for one variant.
struct TShaderKey {
    KSL::StrID effect;
    ShaderVariant variant;
};

inline bool operator<(const TShaderKey& a, const TShaderKey& b)
{
    if (a.effect != b.effect)
        return std::strcmp(a.effect.c_str(), b.effect.c_str()) < 0;
    const ShaderVariant &x = a.variant, &y = b.variant;
    if (x.materialFlags != y.materialFlags)
        return x.materialFlags < y.materialFlags;
    if (x.geometryFlags != y.geometryFlags)
        return x.geometryFlags < y.geometryFlags;
    if (x.passFlags != y.passFlags)
        return x.passFlags < y.passFlags;
    if (x.gpuFlags != y.gpuFlags)
        return x.gpuFlags < y.gpuFlags;
    return std::strcmp(x.defines.c_str(), y.defines.c_str()) < 0;
}

} // namespace KR

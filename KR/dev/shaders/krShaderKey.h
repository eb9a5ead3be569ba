#pragma once
// A shader is one effect file built for one variant: four flag fields whose bits switch effect
// features through preprocessor defines, plus a text of extra defines. The key text (effect name
// followed by "|NAME" or "|NAME value" pieces) is what logs, index files and precompile lists hold.
#include "KSL/core/crStrID.h"
#include "platform/fx/fxTypes.h"

#include <cstddef>
#include <cstdint>

namespace KR {

struct ShaderVariant {
    KSL::StrID defines; // extra defines as "|NAME value" pieces; the empty id when none
    uint32_t materialFlags = 0;
    uint32_t geometryFlags = 0; // bits 7-11 vertex format + 1; bits 24-31 instance count - 1
    uint16_t passFlags = 0;     // bits 5-8 point-light count
    uint16_t gpuFlags = 0;
};

// Flag bits the engine itself sets or reads.
namespace ShaderFlags {
constexpr uint32_t kMaterialGlossMaps = 0x18;
constexpr uint32_t kMaterialSoftShadows = 0x100000;
constexpr uint32_t kMaterialLinearColor = 0x200000;
constexpr uint32_t kMaterialShadowMap = 0x400000;
constexpr uint32_t kMaterialZBuffer = 0x800000;
// What a shadow-map or depth-only variant keeps of the material flags: diffuse map,
// view-dependent opacity, alpha test, the blend field and the two render-target bits.
constexpr uint32_t kMaterialKeptForShadow = 0x7C18001;
constexpr uint32_t kGeometryInstMethod1 = 0x10000;
constexpr int kGeometryVertexFormatShift = 7;
constexpr uint32_t kGeometryVertexFormatMask = 0x1F;
constexpr uint16_t kGpuSM3 = 0x1, kGpuDX81 = 0x2, kGpuDX9 = 0x4, kGpuShadowATI = 0x8, kGpuShadowNV = 0x10,
                   kGpuShadowFP = 0x18, kGpuShadowXBox = 0x20, kGpuDepthIntz = 0x80, kGpuDepthRawz = 0x100;
} // namespace ShaderFlags

// The most defines a variant may have: the effect compiler's macro array holds one more, the end.
constexpr int kMaxShaderMacros = 32;
constexpr size_t kShaderKeyTextSize = 2048;

struct TShaderKey {
    KSL::StrID effect;
    ShaderVariant variant;

    // The defines as "|NAME" and "|NAME value" pieces; false when `room` (terminator included)
    // runs out, the text then holding the pieces that fitted.
    static bool WriteDefinesText(const ShaderVariant& variant, char* text, size_t room);
    // The same defines as macros (a define without value gets "1"), one entry of `room` left free
    // for the end; `count` gets the entries filled.
    static bool FillMacros(const ShaderVariant& variant, plat::FxMacro* macros, size_t room, int* count = nullptr);
    // Reads a key text's defines back into flags (unknown pieces are kept as extra defines); the
    // effect name before the first '|' is skipped. False, with an empty variant, without a '|'.
    static bool Parse(const char* text, ShaderVariant& variant);
};

// The macros of a variant with the end entry; the number of entries used including the end, 0
// when the defines do not fit.
int FillEffectMacros(plat::FxMacro (&macros)[kMaxShaderMacros], const ShaderVariant& variant);
// The effect name followed by the defines text.
void FormatKeyText(char (&text)[kShaderKeyTextSize], const TShaderKey& key);

bool operator==(const ShaderVariant& a, const ShaderVariant& b);
inline bool operator!=(const ShaderVariant& a, const ShaderVariant& b)
{
    return !(a == b);
}
bool operator==(const TShaderKey& a, const TShaderKey& b);
inline bool operator!=(const TShaderKey& a, const TShaderKey& b)
{
    return !(a == b);
}
// Effect ids by address, then the variant's bytes in memory order.
bool operator<(const TShaderKey& a, const TShaderKey& b);

struct TShaderKeyHash {
    uint32_t operator()(const TShaderKey& key) const;
};

} // namespace KR

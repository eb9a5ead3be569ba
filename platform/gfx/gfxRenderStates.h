/*
 * Names the slots of the render-state and sampler-state arrays and the values stored in them. Each
 * state is one uint32_t whatever it means: a value from the groups further down, a bit mask, a
 * switch, or a float carried as its bits through GfxFloatBits. The slot numbers are array indexes
 * as well, with Count as the array size, so a loop up to Count also visits unnamed numbers. The
 * two default functions supply the starting contents.
 */
#pragma once
// Render and sampler state numbers and their values. The renderer stores some of these numbers in
// data and passes raw values, so the numbering is fixed.
#include <cstdint>

namespace plat {

namespace GfxRS {
// The named numbers start at 7 and have gaps. Unnamed slots still take room in arrays sized by
// Count, and their default is 0.
constexpr uint32_t ZEnable = 7;
constexpr uint32_t FillMode = 8;
constexpr uint32_t ShadeMode = 9;
constexpr uint32_t ZWriteEnable = 14;
constexpr uint32_t AlphaTestEnable = 15;
constexpr uint32_t LastPixel = 16;
constexpr uint32_t SrcBlend = 19;
constexpr uint32_t DestBlend = 20;
constexpr uint32_t CullMode = 22;
constexpr uint32_t ZFunc = 23;
constexpr uint32_t AlphaRef = 24;
constexpr uint32_t AlphaFunc = 25;
constexpr uint32_t DitherEnable = 26;
constexpr uint32_t AlphaBlendEnable = 27;
constexpr uint32_t FogEnable = 28;
constexpr uint32_t SpecularEnable = 29;
constexpr uint32_t FogColor = 34;
constexpr uint32_t FogTableMode = 35;
constexpr uint32_t FogStart = 36;
// Holds float bits, as FogDensity does: the default 1.0f is stored as 0x3F800000, not as 1.
constexpr uint32_t FogEnd = 37;
constexpr uint32_t FogDensity = 38;
constexpr uint32_t RangeFogEnable = 48;
constexpr uint32_t StencilEnable = 52;
// The four states from here to StencilFunc, 53 to 56, run in the same order as the CCW set at 186
// to 189, each 133 lower. The reference and the two masks have no CCW counterpart.
constexpr uint32_t StencilFail = 53;
constexpr uint32_t StencilZFail = 54;
constexpr uint32_t StencilPass = 55;
constexpr uint32_t StencilFunc = 56;
constexpr uint32_t StencilRef = 57;
constexpr uint32_t StencilMask = 58;
constexpr uint32_t StencilWriteMask = 59;
constexpr uint32_t TextureFactor = 60;
constexpr uint32_t Wrap0 = 128;
constexpr uint32_t Clipping = 136;
constexpr uint32_t Lighting = 137;
constexpr uint32_t Ambient = 139;
constexpr uint32_t FogVertexMode = 140;
constexpr uint32_t ColorVertex = 141;
constexpr uint32_t LocalViewer = 142;
constexpr uint32_t NormalizeNormals = 143;
constexpr uint32_t DiffuseMaterialSource = 145;
constexpr uint32_t SpecularMaterialSource = 146;
constexpr uint32_t AmbientMaterialSource = 147;
constexpr uint32_t EmissiveMaterialSource = 148;
constexpr uint32_t VertexBlend = 151;
constexpr uint32_t ClipPlaneEnable = 152;
constexpr uint32_t PointSize = 154;
constexpr uint32_t PointSizeMin = 155;
constexpr uint32_t PointSpriteEnable = 156;
constexpr uint32_t PointScaleEnable = 157;
constexpr uint32_t PointScaleA = 158;
constexpr uint32_t PointScaleB = 159;
constexpr uint32_t PointScaleC = 160;
constexpr uint32_t MultisampleAntialias = 161;
constexpr uint32_t MultisampleMask = 162;
constexpr uint32_t PatchEdgeStyle = 163;
constexpr uint32_t DebugMonitorToken = 165;
constexpr uint32_t PointSizeMax = 166;
constexpr uint32_t IndexedVertexBlendEnable = 167;
// The four colour write masks are not consecutive: this one is 168 and the others are 190 to 192.
// Adding a target index to 168 would hit other slots, such as 170, TweenFactor.
constexpr uint32_t ColorWriteEnable = 168;
constexpr uint32_t TweenFactor = 170;
constexpr uint32_t BlendOp = 171;
constexpr uint32_t PositionDegree = 172;
constexpr uint32_t NormalDegree = 173;
constexpr uint32_t ScissorTestEnable = 174;
constexpr uint32_t SlopeScaleDepthBias = 175;
constexpr uint32_t AntialiasedLineEnable = 176;
constexpr uint32_t MinTessellationLevel = 178;
constexpr uint32_t MaxTessellationLevel = 179;
constexpr uint32_t AdaptiveTessX = 180;
constexpr uint32_t AdaptiveTessY = 181;
constexpr uint32_t AdaptiveTessZ = 182;
constexpr uint32_t AdaptiveTessW = 183;
constexpr uint32_t EnableAdaptiveTessellation = 184;
constexpr uint32_t TwoSidedStencilMode = 185;
constexpr uint32_t CCWStencilFail = 186;
constexpr uint32_t CCWStencilZFail = 187;
constexpr uint32_t CCWStencilPass = 188;
constexpr uint32_t CCWStencilFunc = 189;
constexpr uint32_t ColorWriteEnable1 = 190;
constexpr uint32_t ColorWriteEnable2 = 191;
constexpr uint32_t ColorWriteEnable3 = 192;
constexpr uint32_t BlendFactor = 193;
constexpr uint32_t SrgbWriteEnable = 194;
constexpr uint32_t DepthBias = 195;
constexpr uint32_t SeparateAlphaBlendEnable = 206;
constexpr uint32_t SrcBlendAlpha = 207;
constexpr uint32_t DestBlendAlpha = 208;
constexpr uint32_t BlendOpAlpha = 209;
// One past the highest number, 209, so arrays of this size can be indexed by every state above. A
// state added at 210 or more needs this raised, or it falls outside those arrays.
constexpr uint32_t Count = 210;
} // namespace GfxRS

namespace GfxSS {
constexpr uint32_t AddressU = 1;
constexpr uint32_t AddressV = 2;
constexpr uint32_t AddressW = 3;
constexpr uint32_t BorderColor = 4;
constexpr uint32_t MagFilter = 5;
constexpr uint32_t MinFilter = 6;
constexpr uint32_t MipFilter = 7;
constexpr uint32_t MipMapLodBias = 8;
constexpr uint32_t MaxMipLevel = 9;
constexpr uint32_t MaxAnisotropy = 10;
constexpr uint32_t SrgbTexture = 11;
constexpr uint32_t ElementIndex = 12;
constexpr uint32_t DMapOffset = 13;
// One past DMapOffset. Slot 0 has no name but is still stored and compared for each sampler.
constexpr uint32_t Count = 14;
} // namespace GfxSS

namespace GfxCmp {
// Values begin at 1, so a 0 in a state slot is none of these.
constexpr uint32_t Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6, GreaterEqual = 7,
                   Always = 8;
}
namespace GfxBlend {
// BlendFactor here, 14, is a value for a blend state; GfxRS::BlendFactor, 193, is the number of a
// state.
constexpr uint32_t Zero = 1, One = 2, SrcColor = 3, InvSrcColor = 4, SrcAlpha = 5, InvSrcAlpha = 6, DestAlpha = 7,
                   InvDestAlpha = 8, DestColor = 9, InvDestColor = 10, SrcAlphaSat = 11, BothSrcAlpha = 12,
                   BothInvSrcAlpha = 13, BlendFactor = 14, InvBlendFactor = 15;
}
namespace GfxBlendOp {
constexpr uint32_t Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5;
}
namespace GfxCull {
constexpr uint32_t None = 1, CW = 2, CCW = 3;
}
namespace GfxFill {
constexpr uint32_t Point = 1, Wireframe = 2, Solid = 3;
}
namespace GfxStencilOp {
// Zero is 2 here but 1 in GfxBlend. The constants are plain uint32_t, so the compiler does not
// catch a value taken from the wrong group.
constexpr uint32_t Keep = 1, Zero = 2, Replace = 3, IncrSat = 4, DecrSat = 5, Invert = 6, Incr = 7, Decr = 8;
}
namespace GfxAddress {
constexpr uint32_t Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5;
}
namespace GfxColorWrite {
// Bits to be combined with OR: Red, Green and Blue together are 7, and All is 1 + 2 + 4 + 8.
constexpr uint32_t Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15;
}

// The value every render state has on a fresh or reset device.
uint32_t GfxDefaultRenderState(uint32_t state);
// The value every sampler state has on a fresh or reset device.
uint32_t GfxDefaultSamplerState(uint32_t type);

// Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000, where a cast
// would give 1. Going through memcpy avoids the undefined behaviour of reading a float through an
// integer pointer.
inline uint32_t GfxFloatBits(float f)
{
    uint32_t u;
    __builtin_memcpy(&u, &f, 4);
    return u;
}
// The inverse of GfxFloatBits: 0x3F800000 gives 1.0f.
inline float GfxBitsFloat(uint32_t u)
{
    float f;
    __builtin_memcpy(&f, &u, 4);
    return f;
}

} // namespace plat

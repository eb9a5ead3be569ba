/*
 * Supplies the starting value of render and sampler states as raw 32-bit words. Both functions are
 * plain switches over the state number, and a number without a case, including the gaps in the
 * numbering, gives 0. Float states come back as their bit pattern, so a reader needs GfxBitsFloat
 * to get the number.
 */
#include "platform/gfx/gfxRenderStates.h"

namespace plat {

uint32_t GfxDefaultRenderState(uint32_t state)
{
    switch (state) {
    case GfxRS::ZEnable: return 1;
    case GfxRS::FillMode: return GfxFill::Solid;
    case GfxRS::ShadeMode: return 2;
    case GfxRS::ZWriteEnable: return 1;
    case GfxRS::LastPixel: return 1;
    // One and Zero together pass the source colour through, so enabling blending alone does not
    // alter the picture.
    case GfxRS::SrcBlend: return GfxBlend::One;
    case GfxRS::DestBlend: return GfxBlend::Zero;
    case GfxRS::CullMode: return GfxCull::CCW;
    case GfxRS::ZFunc: return GfxCmp::LessEqual;
    case GfxRS::AlphaFunc: return GfxCmp::Always;
    // Gives 0x3F800000; a plain 1 would read back as a tiny denormal. FogStart has no case, and
    // its default 0 is also the pattern of 0.0f.
    case GfxRS::FogEnd: return GfxFloatBits(1.0f);
    case GfxRS::FogDensity: return GfxFloatBits(1.0f);
    case GfxRS::StencilFail:
    case GfxRS::StencilZFail:
    case GfxRS::StencilPass:
    case GfxRS::CCWStencilFail:
    case GfxRS::CCWStencilZFail:
    case GfxRS::CCWStencilPass: return GfxStencilOp::Keep;
    case GfxRS::StencilFunc:
    case GfxRS::CCWStencilFunc: return GfxCmp::Always;
    case GfxRS::StencilMask:
    case GfxRS::StencilWriteMask:
    case GfxRS::TextureFactor:
    case GfxRS::MultisampleMask:
    case GfxRS::BlendFactor: return 0xFFFFFFFFu;
    case GfxRS::Clipping: return 1;
    case GfxRS::Lighting: return 1;
    case GfxRS::ColorVertex: return 1;
    case GfxRS::LocalViewer: return 1;
    case GfxRS::DiffuseMaterialSource: return 1;
    case GfxRS::SpecularMaterialSource: return 2;
    case GfxRS::PointSize: return GfxFloatBits(1.0f);
    case GfxRS::PointSizeMin: return GfxFloatBits(1.0f);
    // PointScaleB and PointScaleC take the default 0, which leaves A as the one non-zero scale
    // term.
    case GfxRS::PointScaleA: return GfxFloatBits(1.0f);
    case GfxRS::PointSizeMax: return GfxFloatBits(64.0f);
    case GfxRS::MultisampleAntialias: return 1;
    case GfxRS::ColorWriteEnable:
    case GfxRS::ColorWriteEnable1:
    case GfxRS::ColorWriteEnable2:
    case GfxRS::ColorWriteEnable3: return GfxColorWrite::All;
    case GfxRS::BlendOp:
    case GfxRS::BlendOpAlpha: return GfxBlendOp::Add;
    case GfxRS::PositionDegree: return 3;
    case GfxRS::NormalDegree: return 1;
    case GfxRS::MinTessellationLevel:
    case GfxRS::MaxTessellationLevel:
    // W alone is 1.0f here; AdaptiveTessX, Y and Z take the default 0.
    case GfxRS::AdaptiveTessW: return GfxFloatBits(1.0f);
    case GfxRS::SrcBlendAlpha: return GfxBlend::One;
    case GfxRS::DestBlendAlpha: return GfxBlend::Zero;
    default: return 0;
    }
}

uint32_t GfxDefaultSamplerState(uint32_t type)
{
    switch (type) {
    case GfxSS::AddressU:
    case GfxSS::AddressV:
    case GfxSS::AddressW: return GfxAddress::Wrap;
    case GfxSS::MagFilter:
    case GfxSS::MinFilter: return 1; // point
    case GfxSS::MaxAnisotropy: return 1;
    // MipFilter lands here, so it starts at 0 while the other two filters start at 1.
    default: return 0;
    }
}

} // namespace plat

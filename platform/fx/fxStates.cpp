/*
 * Translates the state names and value names written in effects into the numeric constants of the
 * graphics layer. A lookup has two steps: a state name is found in the render or sampler table and
 * yields its number, value kind and, for enumerated states, a list of value names; that
 * description is then used to look up the value's name. For example, ZFunc yields the comparison
 * list, in which LessEqual gives GfxCmp::LessEqual. All tables are constant and searched in order
 * without regard to case.
 */
#include "platform/fx/fxStates.h"

#include "platform/gfx/gfxRenderStates.h"
#include "platform/gfx/gfxTypes.h"

#include <strings.h>

namespace plat {

namespace {

// Shared by the depth, alpha and both stencil comparison states, so a change here affects all of
// them. The null entry must stay last: the lists are passed on as bare pointers without a length,
// and the search stops only there.
const FxEnumValue kCompare[] = {{"Never", GfxCmp::Never},
                                {"Less", GfxCmp::Less},
                                {"Equal", GfxCmp::Equal},
                                {"LessEqual", GfxCmp::LessEqual},
                                {"Greater", GfxCmp::Greater},
                                {"NotEqual", GfxCmp::NotEqual},
                                {"GreaterEqual", GfxCmp::GreaterEqual},
                                {"Always", GfxCmp::Always},
                                {nullptr, 0}};
// Used for source and destination factors, both for colour and for separate alpha. BlendFactor
// here is a value name; the render state of the same name is found through a different table, so
// the two do not clash.
const FxEnumValue kBlend[] = {{"Zero", GfxBlend::Zero},
                              {"One", GfxBlend::One},
                              {"SrcColor", GfxBlend::SrcColor},
                              {"InvSrcColor", GfxBlend::InvSrcColor},
                              {"SrcAlpha", GfxBlend::SrcAlpha},
                              {"InvSrcAlpha", GfxBlend::InvSrcAlpha},
                              {"DestAlpha", GfxBlend::DestAlpha},
                              {"InvDestAlpha", GfxBlend::InvDestAlpha},
                              {"DestColor", GfxBlend::DestColor},
                              {"InvDestColor", GfxBlend::InvDestColor},
                              {"SrcAlphaSat", GfxBlend::SrcAlphaSat},
                              {"BothSrcAlpha", GfxBlend::BothSrcAlpha},
                              {"BothInvSrcAlpha", GfxBlend::BothInvSrcAlpha},
                              {"BlendFactor", GfxBlend::BlendFactor},
                              {"InvBlendFactor", GfxBlend::InvBlendFactor},
                              {nullptr, 0}};
const FxEnumValue kBlendOp[] = {
    {"Add", GfxBlendOp::Add}, {"Subtract", GfxBlendOp::Subtract}, {"RevSubtract", GfxBlendOp::RevSubtract},
    {"Min", GfxBlendOp::Min}, {"Max", GfxBlendOp::Max},           {nullptr, 0}};
const FxEnumValue kCull[] = {{"None", GfxCull::None}, {"CW", GfxCull::CW}, {"CCW", GfxCull::CCW}, {nullptr, 0}};
const FxEnumValue kFill[] = {
    {"Point", GfxFill::Point}, {"Wireframe", GfxFill::Wireframe}, {"Solid", GfxFill::Solid}, {nullptr, 0}};
// Serves the fail, depth-fail and pass states of both stencil faces. Names such as Zero also occur
// in the blend list with a constant of their own, which is why a value name can be looked up only
// together with its state.
const FxEnumValue kStencilOp[] = {
    {"Keep", GfxStencilOp::Keep},       {"Zero", GfxStencilOp::Zero},       {"Replace", GfxStencilOp::Replace},
    {"IncrSat", GfxStencilOp::IncrSat}, {"DecrSat", GfxStencilOp::DecrSat}, {"Invert", GfxStencilOp::Invert},
    {"Incr", GfxStencilOp::Incr},       {"Decr", GfxStencilOp::Decr},       {nullptr, 0}};
// One list for the magnification, minification and mip filters. Point also appears in the fill
// list, where it stands for a different constant.
const FxEnumValue kFilter[] = {{"None", 0}, {"Point", 1}, {"Linear", 2}, {"Anisotropic", 3}, {nullptr, 0}};
const FxEnumValue kAddress[] = {
    {"Wrap", GfxAddress::Wrap},     {"Mirror", GfxAddress::Mirror},         {"Clamp", GfxAddress::Clamp},
    {"Border", GfxAddress::Border}, {"MirrorOnce", GfxAddress::MirrorOnce}, {nullptr, 0}};
// Shared by all four colour write states. A lookup resolves a single name to a single value.
const FxEnumValue kColourWrite[] = {{"Red", GfxColorWrite::Red},   {"Green", GfxColorWrite::Green},
                                    {"Blue", GfxColorWrite::Blue}, {"Alpha", GfxColorWrite::Alpha},
                                    {"All", GfxColorWrite::All},   {nullptr, 0}};

// A row of a state table: the name as written in an effect and the description copied out to the
// caller.
struct Named {
    const char* name;
    FxStateInfo info;
};

// A row gives the state number, the kind of value and, for Enum, the list of names. A new Enum row
// needs its list, because without one no value name would be found for it; the other kinds leave
// the pointer null. Row order has no effect as long as names are unique regardless of case, since
// the first match wins.
const Named kRenderStates[] = {
    {"ZEnable", {GfxRS::ZEnable, FxValueKind::Bool}},
    {"ZWriteEnable", {GfxRS::ZWriteEnable, FxValueKind::Bool}},
    {"ZFunc", {GfxRS::ZFunc, FxValueKind::Enum, kCompare}},
    {"FillMode", {GfxRS::FillMode, FxValueKind::Enum, kFill}},
    {"CullMode", {GfxRS::CullMode, FxValueKind::Enum, kCull}},
    {"AlphaTestEnable", {GfxRS::AlphaTestEnable, FxValueKind::Bool}},
    {"AlphaFunc", {GfxRS::AlphaFunc, FxValueKind::Enum, kCompare}},
    {"AlphaRef", {GfxRS::AlphaRef, FxValueKind::Int}},
    {"AlphaBlendEnable", {GfxRS::AlphaBlendEnable, FxValueKind::Bool}},
    {"SrcBlend", {GfxRS::SrcBlend, FxValueKind::Enum, kBlend}},
    {"DestBlend", {GfxRS::DestBlend, FxValueKind::Enum, kBlend}},
    {"BlendOp", {GfxRS::BlendOp, FxValueKind::Enum, kBlendOp}},
    {"SeparateAlphaBlendEnable", {GfxRS::SeparateAlphaBlendEnable, FxValueKind::Bool}},
    {"SrcBlendAlpha", {GfxRS::SrcBlendAlpha, FxValueKind::Enum, kBlend}},
    {"DestBlendAlpha", {GfxRS::DestBlendAlpha, FxValueKind::Enum, kBlend}},
    {"BlendOpAlpha", {GfxRS::BlendOpAlpha, FxValueKind::Enum, kBlendOp}},
    {"BlendFactor", {GfxRS::BlendFactor, FxValueKind::Int}},
    {"StencilEnable", {GfxRS::StencilEnable, FxValueKind::Bool}},
    {"StencilFunc", {GfxRS::StencilFunc, FxValueKind::Enum, kCompare}},
    {"StencilRef", {GfxRS::StencilRef, FxValueKind::Int}},
    {"StencilMask", {GfxRS::StencilMask, FxValueKind::Int}},
    {"StencilWriteMask", {GfxRS::StencilWriteMask, FxValueKind::Int}},
    {"StencilFail", {GfxRS::StencilFail, FxValueKind::Enum, kStencilOp}},
    {"StencilZFail", {GfxRS::StencilZFail, FxValueKind::Enum, kStencilOp}},
    {"StencilPass", {GfxRS::StencilPass, FxValueKind::Enum, kStencilOp}},
    {"TwoSidedStencilMode", {GfxRS::TwoSidedStencilMode, FxValueKind::Bool}},
    {"CCW_StencilFunc", {GfxRS::CCWStencilFunc, FxValueKind::Enum, kCompare}},
    {"CCW_StencilFail", {GfxRS::CCWStencilFail, FxValueKind::Enum, kStencilOp}},
    {"CCW_StencilZFail", {GfxRS::CCWStencilZFail, FxValueKind::Enum, kStencilOp}},
    {"CCW_StencilPass", {GfxRS::CCWStencilPass, FxValueKind::Enum, kStencilOp}},
    {"ColorWriteEnable", {GfxRS::ColorWriteEnable, FxValueKind::Enum, kColourWrite}},
    {"ColorWriteEnable1", {GfxRS::ColorWriteEnable1, FxValueKind::Enum, kColourWrite}},
    {"ColorWriteEnable2", {GfxRS::ColorWriteEnable2, FxValueKind::Enum, kColourWrite}},
    {"ColorWriteEnable3", {GfxRS::ColorWriteEnable3, FxValueKind::Enum, kColourWrite}},
    {"DepthBias", {GfxRS::DepthBias, FxValueKind::Float}},
    {"SlopeScaleDepthBias", {GfxRS::SlopeScaleDepthBias, FxValueKind::Float}},
    {"ScissorTestEnable", {GfxRS::ScissorTestEnable, FxValueKind::Bool}},
    {"ClipPlaneEnable", {GfxRS::ClipPlaneEnable, FxValueKind::Int}},
    {"MultiSampleAntialias", {GfxRS::MultisampleAntialias, FxValueKind::Bool}},
    {"PointSize", {GfxRS::PointSize, FxValueKind::Float}},
    {"PointSpriteEnable", {GfxRS::PointSpriteEnable, FxValueKind::Bool}},
    {"PointScaleEnable", {GfxRS::PointScaleEnable, FxValueKind::Bool}},
    {"SRGBWriteEnable", {GfxRS::SrgbWriteEnable, FxValueKind::Bool}},
    {"FogEnable", {GfxRS::FogEnable, FxValueKind::Bool}},
    {"Lighting", {GfxRS::Lighting, FxValueKind::Bool}},
    {"TextureFactor", {GfxRS::TextureFactor, FxValueKind::Int}},
};

// Kept apart from the render states because its numbers are GfxSS constants rather than GfxRS
// ones; a caller has to remember which of the two lookups a number came from.
const Named kSamplerStates[] = {
    {"AddressU", {GfxSS::AddressU, FxValueKind::Enum, kAddress}},
    {"AddressV", {GfxSS::AddressV, FxValueKind::Enum, kAddress}},
    {"AddressW", {GfxSS::AddressW, FxValueKind::Enum, kAddress}},
    {"BorderColor", {GfxSS::BorderColor, FxValueKind::Int}},
    {"MagFilter", {GfxSS::MagFilter, FxValueKind::Enum, kFilter}},
    {"MinFilter", {GfxSS::MinFilter, FxValueKind::Enum, kFilter}},
    {"MipFilter", {GfxSS::MipFilter, FxValueKind::Enum, kFilter}},
    {"MipMapLodBias", {GfxSS::MipMapLodBias, FxValueKind::Float}},
    {"MaxMipLevel", {GfxSS::MaxMipLevel, FxValueKind::Int}},
    {"MaxAnisotropy", {GfxSS::MaxAnisotropy, FxValueKind::Int}},
    {"SRGBTexture", {GfxSS::SrgbTexture, FxValueKind::Bool}},
};

// The array is taken by reference, so its length is part of the type and these tables, unlike the
// value lists, need no null entry at the end.
template <size_t N>
bool Find(const Named (&table)[N], const std::string& name, FxStateInfo* out)
{
    // A linear search through a few dozen rows at most. On failure *out is left untouched, so
    // callers must check the result before using it.
    for (const Named& n : table)
        if (strcasecmp(n.name, name.c_str()) == 0) {
            *out = n.info;
            return true;
        }
    return false;
}

} // namespace

bool FxFindRenderState(const std::string& name, FxStateInfo* out)
{
    return Find(kRenderStates, name, out);
}

bool FxFindSamplerState(const std::string& name, FxStateInfo* out)
{
    return Find(kSamplerStates, name, out);
}

bool FxFindEnumValue(const FxStateInfo& info, const std::string& name, uint32_t* value)
{
    // These two words are handled before the lists and work for Bool, Int and Float states alike,
    // giving 1 and 0. ZEnable with TRUE gives 1, for instance.
    if (strcasecmp(name.c_str(), "true") == 0 || strcasecmp(name.c_str(), "false") == 0) {
        // Enumerated states refuse them, so CullMode with true fails instead of being given the
        // number 1.
        if (info.kind == FxValueKind::Enum)
            return false;
        *value = strcasecmp(name.c_str(), "true") == 0 ? 1 : 0;
        return true;
    }
    // States without a list skip the loop and return false, leaving *value unchanged; number
    // literals are not parsed here either. For CullMode, the name ccw matches the third entry and
    // gives GfxCull::CCW.
    for (const FxEnumValue* e = info.names; e && e->name; ++e)
        if (strcasecmp(e->name, name.c_str()) == 0) {
            *value = e->value;
            return true;
        }
    return false;
}

} // namespace plat

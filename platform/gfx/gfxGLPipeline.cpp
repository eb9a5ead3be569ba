/*
 * Turns the device's saved state into GL calls for draws and clears. Draw binds the targets,
 * applies render states, viewport, samplers, program and vertex input in that order, then issues
 * one instanced call; if the program or the vertex input can't be set up, nothing is drawn. The
 * Apply methods share m_applied, a record of what GL was last given, and skip calls that would
 * change nothing. Code that changes GL state directly must therefore update that record or mark it
 * stale, as Clear does. Vertices and indices from caller memory pass through two streaming rings.
 */
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxFormat.h"
#include "platform/gfx/gfxGLBackend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

namespace {

// Front faces are clockwise as the image is seen (row 0 on top). The vertex epilogue flips y to put
// row 0 on top, which makes such triangles counter-clockwise in GL's window arithmetic.
constexpr GLenum kFrontFace = GL_CCW;

// Normal size of each streaming ring, 4194304 bytes. A single draw that needs more gets a ring
// allocated at its own size.
constexpr size_t kRingBytes = 4u << 20;

// Serves both the depth and the stencil test. A value outside the list compares as always, so it
// rejects nothing.
GLenum CompareOf(uint32_t f)
{
    switch (f) {
    case GfxCmp::Never: return GL_NEVER;
    case GfxCmp::Less: return GL_LESS;
    case GfxCmp::Equal: return GL_EQUAL;
    case GfxCmp::LessEqual: return GL_LEQUAL;
    case GfxCmp::Greater: return GL_GREATER;
    case GfxCmp::NotEqual: return GL_NOTEQUAL;
    case GfxCmp::GreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// BothSrcAlpha and BothInvSrcAlpha have no case here: they set two factors at once, so
// ApplyRenderStates must split them first. Left as they are, they would fall through to GL_ONE.
GLenum BlendOf(uint32_t b)
{
    switch (b) {
    case GfxBlend::Zero: return GL_ZERO;
    case GfxBlend::SrcColor: return GL_SRC_COLOR;
    case GfxBlend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case GfxBlend::SrcAlpha: return GL_SRC_ALPHA;
    case GfxBlend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case GfxBlend::DestAlpha: return GL_DST_ALPHA;
    case GfxBlend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case GfxBlend::DestColor: return GL_DST_COLOR;
    case GfxBlend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case GfxBlend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case GfxBlend::BlendFactor: return GL_CONSTANT_COLOR;
    case GfxBlend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

GLenum BlendOpOf(uint32_t op)
{
    switch (op) {
    case GfxBlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case GfxBlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case GfxBlendOp::Min: return GL_MIN;
    case GfxBlendOp::Max: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// The Sat forms stop at the ends of the range, while plain Incr and Decr wrap: with 8 stencil
// bits, 255 plus one stays 255 under GL_INCR and becomes 0 under GL_INCR_WRAP.
GLenum StencilOpOf(uint32_t op)
{
    switch (op) {
    case GfxStencilOp::Zero: return GL_ZERO;
    case GfxStencilOp::Replace: return GL_REPLACE;
    case GfxStencilOp::IncrSat: return GL_INCR;
    case GfxStencilOp::DecrSat: return GL_DECR;
    case GfxStencilOp::Invert: return GL_INVERT;
    case GfxStencilOp::Incr: return GL_INCR_WRAP;
    case GfxStencilOp::Decr: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLint AddressOf(uint32_t a)
{
    switch (a) {
    case GfxAddress::Mirror: return GL_MIRRORED_REPEAT;
    case GfxAddress::Clamp: return GL_CLAMP_TO_EDGE;
    case GfxAddress::Border: return GL_CLAMP_TO_BORDER;
    case GfxAddress::MirrorOnce: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

GLenum PrimitiveOf(GfxPrimitive p)
{
    switch (p) {
    case GfxPrimitive::PointList: return GL_POINTS;
    case GfxPrimitive::LineList: return GL_LINES;
    case GfxPrimitive::LineStrip: return GL_LINE_STRIP;
    case GfxPrimitive::TriangleStrip: return GL_TRIANGLE_STRIP;
    case GfxPrimitive::TriangleFan: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

void Toggle(GLenum cap, bool on)
{
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// Attribute location of an element, or -1 for inputs no program reads.
int LocationOf(const GfxVertexElement& e)
{
    // Locations are fixed: position 0, normal 1, two colours at 2 and 3, blend weights 4, blend
    // indices 5, tangent 6, binormal 7, and eight texture coordinates at 8 to 15, so TexCoord 3
    // lands on 11. Shaders must declare the same numbers. The results stay below 16, which the
    // enable loop in ApplyVertexInput relies on.
    switch (e.usage) {
    case GfxDeclUsage::Position:
    case GfxDeclUsage::PositionT: return e.usageIndex == 0 ? 0 : -1;
    case GfxDeclUsage::Normal: return e.usageIndex == 0 ? 1 : -1;
    case GfxDeclUsage::Color: return e.usageIndex < 2 ? 2 + e.usageIndex : -1;
    case GfxDeclUsage::BlendWeight: return 4;
    case GfxDeclUsage::BlendIndices: return 5;
    case GfxDeclUsage::Tangent: return 6;
    case GfxDeclUsage::Binormal: return 7;
    case GfxDeclUsage::TexCoord: return e.usageIndex < 8 ? 8 + e.usageIndex : -1;
    default: return -1;
    }
}

void AttributePointer(GLuint location, GfxDeclType type, GLsizei stride, uintptr_t offset)
{
    const void* p = reinterpret_cast<const void*>(offset);
    switch (type) {
    case GfxDeclType::Float1: glVertexAttribPointer(location, 1, GL_FLOAT, GL_FALSE, stride, p); break;
    case GfxDeclType::Float2: glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, stride, p); break;
    case GfxDeclType::Float3: glVertexAttribPointer(location, 3, GL_FLOAT, GL_FALSE, stride, p); break;
    case GfxDeclType::Float4: glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, stride, p); break;
    // Colour bytes lie B, G, R, A in memory; GL reorders them itself.
    case GfxDeclType::Color: glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, p); break;
    case GfxDeclType::UByte4: glVertexAttribPointer(location, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, p); break;
    case GfxDeclType::Short2: glVertexAttribPointer(location, 2, GL_SHORT, GL_FALSE, stride, p); break;
    case GfxDeclType::Short4: glVertexAttribPointer(location, 4, GL_SHORT, GL_FALSE, stride, p); break;
    case GfxDeclType::UByte4N: glVertexAttribPointer(location, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, p); break;
    case GfxDeclType::Short2N: glVertexAttribPointer(location, 2, GL_SHORT, GL_TRUE, stride, p); break;
    case GfxDeclType::Short4N: glVertexAttribPointer(location, 4, GL_SHORT, GL_TRUE, stride, p); break;
    case GfxDeclType::UShort2N: glVertexAttribPointer(location, 2, GL_UNSIGNED_SHORT, GL_TRUE, stride, p); break;
    case GfxDeclType::UShort4N: glVertexAttribPointer(location, 4, GL_UNSIGNED_SHORT, GL_TRUE, stride, p); break;
    case GfxDeclType::UDec3:
        glVertexAttribPointer(location, 4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, stride, p);
        break;
    case GfxDeclType::Dec3N: glVertexAttribPointer(location, 4, GL_INT_2_10_10_10_REV, GL_TRUE, stride, p); break;
    case GfxDeclType::Float16x2: glVertexAttribPointer(location, 2, GL_HALF_FLOAT, GL_FALSE, stride, p); break;
    case GfxDeclType::Float16x4: glVertexAttribPointer(location, 4, GL_HALF_FLOAT, GL_FALSE, stride, p); break;
    default: break;
    }
}

} // namespace

// Drops what is known about GL's state, so the following Apply calls send it again. With valid
// false, ApplyRenderStates sends every state it handles; the null declaration makes
// ApplyVertexInput describe its attributes anew.
void GfxGLBackend::ForgetAppliedState()
{
    // The sampler objects keep their parameters whatever else happened.
    Applied fresh;
    // The parameter values are kept together with their valid flags. Dropping only the flags would
    // cost a full resend for each sampler, and keeping only the flags would compare against
    // uninitialised values.
    std::memcpy(fresh.ss, m_applied.ss, sizeof fresh.ss);
    std::memcpy(fresh.samplerValid, m_applied.samplerValid, sizeof fresh.samplerValid);
    std::memcpy(fresh.compare, m_applied.compare, sizeof fresh.compare);
    m_applied = fresh;
    // Unknown, so that the next draw binds every unit it uses.
    for (GLuint& t : m_applied.textures)
        t = ~0u;
}

// Sends the render states that differ from the last ones applied. States that feed the same GL
// call are tested as a group, because the call needs all its values even when one has changed.
void GfxGLBackend::ApplyRenderStates(const GfxState& state, const GfxTargets&)
{
    const uint32_t* rs = state.renderStates;
    uint32_t* old = m_applied.rs;
    // Until the first pass the old array holds no meaningful values, so it must not be read; this
    // flag makes every group count as changed.
    const bool all = !m_applied.valid;
    auto changed = [&](std::initializer_list<uint32_t> list) {
        if (all)
            return true;
        for (uint32_t s : list)
            if (old[s] != rs[s])
                return true;
        return false;
    };

    // The winding never depends on the state, so sending it once per full pass is enough.
    if (all)
        glFrontFace(kFrontFace);
    if (changed({GfxRS::CullMode})) {
        Toggle(GL_CULL_FACE, rs[GfxRS::CullMode] != GfxCull::None);
        // With clockwise faces as front, culling CW removes GL's front faces. The value set here
        // when culling is None has no effect, since the test is then off.
        glCullFace(rs[GfxRS::CullMode] == GfxCull::CW ? GL_FRONT : GL_BACK);
    }
    if (changed({GfxRS::FillMode}))
        glPolygonMode(GL_FRONT_AND_BACK, rs[GfxRS::FillMode] == GfxFill::Point       ? GL_POINT
                                         : rs[GfxRS::FillMode] == GfxFill::Wireframe ? GL_LINE
                                                                                     : GL_FILL);
    if (changed({GfxRS::ZEnable}))
        Toggle(GL_DEPTH_TEST, rs[GfxRS::ZEnable] != 0);
    if (changed({GfxRS::ZWriteEnable}))
        glDepthMask(rs[GfxRS::ZWriteEnable] ? GL_TRUE : GL_FALSE);
    if (changed({GfxRS::ZFunc}))
        glDepthFunc(CompareOf(rs[GfxRS::ZFunc]));
    if (changed({GfxRS::AlphaBlendEnable}))
        Toggle(GL_BLEND, rs[GfxRS::AlphaBlendEnable] != 0);
    if (changed({GfxRS::SrcBlend, GfxRS::DestBlend, GfxRS::SeparateAlphaBlendEnable, GfxRS::SrcBlendAlpha,
                 GfxRS::DestBlendAlpha, GfxRS::BlendOp, GfxRS::BlendOpAlpha})) {
        uint32_t src = rs[GfxRS::SrcBlend], dst = rs[GfxRS::DestBlend];
        // Either of these source values fixes both factors, and the destination value that was set
        // is ignored. BothSrcAlpha, for example, gives SrcAlpha with InvSrcAlpha.
        auto pair = [](uint32_t& s, uint32_t& d) {
            if (s == GfxBlend::BothSrcAlpha)
                s = GfxBlend::SrcAlpha, d = GfxBlend::InvSrcAlpha;
            else if (s == GfxBlend::BothInvSrcAlpha)
                s = GfxBlend::InvSrcAlpha, d = GfxBlend::SrcAlpha;
        };
        pair(src, dst);
        // Alpha follows colour unless separate alpha blending is on. The copy is taken after the
        // pair has been resolved, so the combined source values carry over to alpha as well.
        uint32_t srcA = src, dstA = dst, opA = rs[GfxRS::BlendOp];
        if (rs[GfxRS::SeparateAlphaBlendEnable]) {
            srcA = rs[GfxRS::SrcBlendAlpha], dstA = rs[GfxRS::DestBlendAlpha], opA = rs[GfxRS::BlendOpAlpha];
            pair(srcA, dstA);
        }
        glBlendFuncSeparate(BlendOf(src), BlendOf(dst), BlendOf(srcA), BlendOf(dstA));
        glBlendEquationSeparate(BlendOpOf(rs[GfxRS::BlendOp]), BlendOpOf(opA));
    }
    if (changed({GfxRS::BlendFactor})) {
        // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 gives
        // red 1.0 and alpha 128/255, about 0.502.
        uint32_t c = rs[GfxRS::BlendFactor];
        glBlendColor(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                     float(c >> 24) / 255.0f);
    }
    if (changed({GfxRS::StencilEnable}))
        Toggle(GL_STENCIL_TEST, rs[GfxRS::StencilEnable] != 0);
    if (changed({GfxRS::StencilFunc, GfxRS::StencilRef, GfxRS::StencilMask, GfxRS::StencilWriteMask, GfxRS::StencilFail,
                 GfxRS::StencilZFail, GfxRS::StencilPass, GfxRS::TwoSidedStencilMode, GfxRS::CCWStencilFunc,
                 GfxRS::CCWStencilFail, GfxRS::CCWStencilZFail, GfxRS::CCWStencilPass})) {
        // Front faces take the plain stencil states. Back faces take the CCW set only in two-sided
        // mode and otherwise repeat the front set, because GL keeps the two sides apart at all
        // times. Reference, read mask and write mask are common to both.
        bool twoSided = rs[GfxRS::TwoSidedStencilMode] != 0;
        GLint ref = GLint(rs[GfxRS::StencilRef] & 0xFF);
        GLuint mask = rs[GfxRS::StencilMask];
        glStencilFuncSeparate(GL_FRONT, CompareOf(rs[GfxRS::StencilFunc]), ref, mask);
        glStencilOpSeparate(GL_FRONT, StencilOpOf(rs[GfxRS::StencilFail]), StencilOpOf(rs[GfxRS::StencilZFail]),
                            StencilOpOf(rs[GfxRS::StencilPass]));
        uint32_t backFunc = twoSided ? rs[GfxRS::CCWStencilFunc] : rs[GfxRS::StencilFunc];
        glStencilFuncSeparate(GL_BACK, CompareOf(backFunc), ref, mask);
        glStencilOpSeparate(GL_BACK, StencilOpOf(twoSided ? rs[GfxRS::CCWStencilFail] : rs[GfxRS::StencilFail]),
                            StencilOpOf(twoSided ? rs[GfxRS::CCWStencilZFail] : rs[GfxRS::StencilZFail]),
                            StencilOpOf(twoSided ? rs[GfxRS::CCWStencilPass] : rs[GfxRS::StencilPass]));
        glStencilMask(rs[GfxRS::StencilWriteMask]);
    }
    const uint32_t writeStates[4] = {GfxRS::ColorWriteEnable, GfxRS::ColorWriteEnable1, GfxRS::ColorWriteEnable2,
                                     GfxRS::ColorWriteEnable3};
    // Each of the four render targets has its own write mask. The masked bits are passed straight
    // to GL, where any non-zero value means the channel is written.
    for (GLuint i = 0; i < 4; ++i)
        if (changed({writeStates[i]})) {
            uint32_t m = rs[writeStates[i]];
            glColorMaski(i, m & GfxColorWrite::Red, m & GfxColorWrite::Green, m & GfxColorWrite::Blue,
                         m & GfxColorWrite::Alpha);
        }
    // The offset depends on the depth format as well as on the two states, so a change of depth
    // bits alone must also recompute it.
    if (changed({GfxRS::DepthBias, GfxRS::SlopeScaleDepthBias}) || m_applied.biasDepthBits != m_applied.depthBits) {
        m_applied.biasDepthBits = m_applied.depthBits;
        float bias = GfxBitsFloat(rs[GfxRS::DepthBias]), slope = GfxBitsFloat(rs[GfxRS::SlopeScaleDepthBias]);
        bool on = bias != 0.0f || slope != 0.0f;
        Toggle(GL_POLYGON_OFFSET_FILL, on);
        Toggle(GL_POLYGON_OFFSET_LINE, on);
        Toggle(GL_POLYGON_OFFSET_POINT, on);
        // The bias is in depth-buffer units of [0, 1]; GL counts steps of the depth format.
        glPolygonOffset(slope, bias * std::ldexp(1.0f, int(m_applied.depthBits)));
    }
    if (changed({GfxRS::ScissorTestEnable}))
        Toggle(GL_SCISSOR_TEST, rs[GfxRS::ScissorTestEnable] != 0);
    // One bit per plane. ApplyProgram reads the same bits to decide which plane equations to
    // upload, so the two must agree.
    if (changed({GfxRS::ClipPlaneEnable}))
        for (int i = 0; i < kGfxMaxClipPlanes; ++i)
            Toggle(GLenum(GL_CLIP_DISTANCE0 + i), (rs[GfxRS::ClipPlaneEnable] >> i) & 1);
    if (changed({GfxRS::MultisampleAntialias}))
        Toggle(GL_MULTISAMPLE, rs[GfxRS::MultisampleAntialias] != 0);
    // GL rejects a point size of zero or less, so the size is held at 1 or above.
    if (changed({GfxRS::PointSize}))
        glPointSize(std::max(1.0f, GfxBitsFloat(rs[GfxRS::PointSize])));
    if (changed({GfxRS::SrgbWriteEnable}))
        Toggle(GL_FRAMEBUFFER_SRGB, rs[GfxRS::SrgbWriteEnable] != 0);
    // Copied only after all the groups have been tested, since they compare against the old values
    // up to here. This also replaces the stale marks that Clear leaves behind.
    std::memcpy(old, rs, sizeof m_applied.rs);
    m_applied.valid = true;
}

// Binds the texture and sampler object of each slot. Texture bindings and sampler parameters are
// tracked separately, so changing one does not resend the other.
void GfxGLBackend::ApplySamplers(const GfxState& state)
{
    // Making or refreshing a texture binds it to the active unit, which may be a unit this loop
    // has already set: every texture is brought up to date before any unit is bound.
    GLuint names[kGfxSamplerSlots];
    for (int slot = 0; slot < kGfxSamplerSlots; ++slot)
        names[slot] = state.textures[slot] ? TextureName(*state.textures[slot]) : 0;
    for (int slot = 0; slot < kGfxSamplerSlots; ++slot) {
        GfxTexture* tex = state.textures[slot];
        GLuint name = names[slot];
        GLenum target = tex && tex->IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        if (name != m_applied.textures[slot] || target != m_applied.textureTargets[slot]) {
            glActiveTexture(GLenum(GL_TEXTURE0 + slot));
            // A texture unit holds separate 2D and cube bindings. When a slot changes kind, the
            // old one is cleared so that the unit does not keep both. After ForgetAppliedState the
            // old target is 0, and this step is skipped.
            if (m_applied.textures[slot] && m_applied.textureTargets[slot] && m_applied.textureTargets[slot] != target)
                glBindTexture(m_applied.textureTargets[slot], 0);
            glBindTexture(target, name);
            m_applied.textures[slot] = name;
            m_applied.textureTargets[slot] = target;
        }
        // An empty slot keeps its sampler parameters and their record; they are compared again
        // once a texture is set.
        if (!tex)
            continue;
        // Sampler objects override the texture's compare mode, so depth formats set it here.
        bool compare = GfxIsDepthFormat(tex->Format()) && tex->Format() != GfxFormat::INTZ;
        // The compare mode follows the texture's format, not the sampler states, so it is tracked
        // on its own. Swapping a colour texture for a depth texture under unchanged sampler states
        // must still switch it. With it on, a lookup returns the result of the comparison instead
        // of the depth; INTZ is left out so that its depth can be read.
        if (compare != m_applied.compare[slot]) {
            glSamplerParameteri(m_samplers[slot], GL_TEXTURE_COMPARE_MODE,
                                compare ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
            glSamplerParameteri(m_samplers[slot], GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
            glBindSampler(GLuint(slot), m_samplers[slot]);
            m_applied.compare[slot] = compare;
        }
        const uint32_t* ss = state.samplerStates[slot];
        // The flag is tested first because the stored states mean nothing until the slot has been
        // sent once.
        if (m_applied.samplerValid[slot] && std::memcmp(ss, m_applied.ss[slot], sizeof m_applied.ss[slot]) == 0)
            continue;
        GLuint s = m_samplers[slot];
        uint32_t minF = ss[GfxSS::MinFilter], magF = ss[GfxSS::MagFilter], mipF = ss[GfxSS::MipFilter];
        bool minLinear = minF >= 2, magLinear = magF >= 2;
        // GL folds the min and mip filters into one value. Mip filter 0 uses a non-mipmap mode and
        // so reads only the base level, 1 picks the nearest level, and anything higher blends two
        // levels. Min filter 2 with mip filter 1, for example, gives GL_LINEAR_MIPMAP_NEAREST.
        GLint min = mipF == 0   ? (minLinear ? GL_LINEAR : GL_NEAREST)
                    : mipF == 1 ? (minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                : (minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, min);
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, AddressOf(ss[GfxSS::AddressU]));
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, AddressOf(ss[GfxSS::AddressV]));
        glSamplerParameteri(s, GL_TEXTURE_WRAP_R, AddressOf(ss[GfxSS::AddressW]));
        uint32_t b = ss[GfxSS::BorderColor];
        GLfloat border[4] = {float((b >> 16) & 0xFF) / 255.0f, float((b >> 8) & 0xFF) / 255.0f,
                             float(b & 0xFF) / 255.0f, float(b >> 24) / 255.0f};
        glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, border);
        glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, GfxBitsFloat(ss[GfxSS::MipMapLodBias]));
        // MaxMipLevel names the most detailed level that may be used, with 0 the largest image, so
        // it becomes GL's lower limit on the level of detail.
        glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, float(ss[GfxSS::MaxMipLevel]));
        if (m_anisotropy) {
            // Filter value 3 in either direction asks for anisotropy. Otherwise the level goes
            // back to 1, as the sampler object would keep the value of an earlier state. The clamp
            // keeps a requested 0 at 1 and holds large values to the device limit.
            bool aniso = minF == 3 || magF == 3;
            float level = aniso ? float(std::clamp<uint32_t>(ss[GfxSS::MaxAnisotropy], 1, m_caps.maxAnisotropy)) : 1.0f;
            glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT, level);
        }
        glBindSampler(GLuint(slot), s);
        std::memcpy(m_applied.ss[slot], ss, sizeof m_applied.ss[slot]);
        m_applied.samplerValid[slot] = true;
    }
}

// The viewport and the scissor go to GL without turning y around, because row 0 of the image is
// also row 0 in GL's window coordinates. Size and depth range are compared separately, as each has
// its own GL call.
void GfxGLBackend::ApplyViewport(const GfxState& state)
{
    const GfxViewport& v = state.viewport;
    GfxViewport& a = m_applied.viewport;
    if (v.x != a.x || v.y != a.y || v.width != a.width || v.height != a.height) {
        glViewport(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
        a.x = v.x, a.y = v.y, a.width = v.width, a.height = v.height;
    }
    if (v.minZ != a.minZ || v.maxZ != a.maxZ) {
        glDepthRange(v.minZ, v.maxZ);
        a.minZ = v.minZ, a.maxZ = v.maxZ;
    }
    const GfxRect& s = state.scissor;
    GfxRect& as = m_applied.scissor;
    // The rectangle is sent only while the scissor test is on, and the record is left alone
    // otherwise. A rectangle changed while the test was off therefore still differs, and is sent
    // once the test comes on.
    if (state.renderStates[GfxRS::ScissorTestEnable] &&
        (s.left != as.left || s.top != as.top || s.right != as.right || s.bottom != as.bottom)) {
        // An inverted rectangle becomes an empty one, since GL rejects negative sizes and would
        // keep the old rectangle.
        glScissor(s.left, s.top, std::max(0, s.Width()), std::max(0, s.Height()));
        as = s;
    }
}

// Makes the state's program current, compiling it on first use, and uploads the uniforms that
// changed. Returns false when no program is set or compiling fails, and Draw then gives up.
bool GfxGLBackend::ApplyProgram(const GfxState& state, const GfxTargets& targets)
{
    GfxProgram* program = state.program;
    if (!program)
        return false;
    GfxGLRecord& rec = *RecordOf(*program);
    if (!rec.name && GfxFailed(CompileProgram(*program, nullptr)))
        return false;
    // The program must be current before the uploads below, as glUniform calls act on the program
    // in use.
    if (m_applied.program != rec.name) {
        glUseProgram(rec.name);
        m_applied.program = rec.name;
    }
    program->TakeChanged([&](int i) {
        // The index counts the program's uniform table, and locations is in the same order. A
        // location below 0 means the linked program has no such active uniform, so there is
        // nothing to send.
        GLint loc = rec.locations[size_t(i)];
        if (loc < 0)
            return;
        const GfxUniformDecl& u = program->Uniforms()[size_t(i)];
        // A count of 0 stands for a single value; arrays are sent whole in one call.
        GLsizei n = GLsizei(std::max<uint32_t>(u.count, 1));
        switch (u.type) {
        case GfxUniformType::Matrix: glUniformMatrix4fv(loc, n, GL_FALSE, program->FloatValues(i)); break;
        case GfxUniformType::Float:
            switch (u.columns) {
            case 1: glUniform1fv(loc, n, program->FloatValues(i)); break;
            case 2: glUniform2fv(loc, n, program->FloatValues(i)); break;
            case 3: glUniform3fv(loc, n, program->FloatValues(i)); break;
            default: glUniform4fv(loc, n, program->FloatValues(i)); break;
            }
            break;
        case GfxUniformType::Int:
            switch (u.columns) {
            case 1: glUniform1iv(loc, n, program->IntValues(i)); break;
            case 2: glUniform2iv(loc, n, program->IntValues(i)); break;
            case 3: glUniform3iv(loc, n, program->IntValues(i)); break;
            default: glUniform4iv(loc, n, program->IntValues(i)); break;
            }
            break;
        default: glUniform1iv(loc, n, program->IntValues(i)); break;
        }
    });
    // The layer's own uniforms: half-pixel shift of the target, alpha test, clip planes.
    GfxSurface* rt = targets.colour[0];
    // With no colour target, as in a depth-only pass, the size falls back to 1 by 1, which avoids
    // a null access and a division by zero.
    float w = rt ? float(rt->GetDesc().width) : 1.0f, h = rt ? float(rt->GetDesc().height) : 1.0f;
    float half[2] = {1.0f / w, -1.0f / h};
    // GL stores uniforms in the program, so the last values sent are kept in the program's record
    // rather than in m_applied, and stay right when draws alternate between programs. A location
    // of -1 means the program does not use the uniform.
    if (rec.halfPixel >= 0 && (half[0] != rec.lastHalfPixel[0] || half[1] != rec.lastHalfPixel[1])) {
        glUniform2fv(rec.halfPixel, 1, half);
        rec.lastHalfPixel[0] = half[0], rec.lastHalfPixel[1] = half[1];
    }
    const uint32_t* rs = state.renderStates;
    // The first number is the compare function, or 0 when the test is off; the second is the
    // reference on a 0 to 255 scale, so 0x80 is sent as 128.0. The record starts at -1, which
    // neither number can be, so the first draw uploads them.
    float alpha[2] = {rs[GfxRS::AlphaTestEnable] ? float(rs[GfxRS::AlphaFunc]) : 0.0f,
                      float(rs[GfxRS::AlphaRef] & 0xFF)};
    if (rec.alphaTest >= 0 && (alpha[0] != rec.lastAlpha[0] || alpha[1] != rec.lastAlpha[1])) {
        glUniform2fv(rec.alphaTest, 1, alpha);
        rec.lastAlpha[0] = alpha[0], rec.lastAlpha[1] = alpha[1];
    }
    // A plane that is off gets the zero plane, which keeps every vertex: the program writes every
    // clip distance, and a plane left from an earlier draw must not cut a draw that clips nothing.
    float planes[kGfxMaxClipPlanes][4] = {};
    for (int i = 0; i < kGfxMaxClipPlanes; ++i)
        if ((rs[GfxRS::ClipPlaneEnable] >> i) & 1)
            std::memcpy(planes[i], state.clipPlanes[i], sizeof planes[i]);
    // clipUploaded forces the first upload. Without it, an all-zero set would match the zeroed
    // record and never be sent.
    if (rec.clipPlanes >= 0 && (!rec.clipUploaded || std::memcmp(rec.lastClip, planes, sizeof rec.lastClip) != 0)) {
        glUniform4fv(rec.clipPlanes, kGfxMaxClipPlanes, &planes[0][0]);
        std::memcpy(rec.lastClip, planes, sizeof rec.lastClip);
        rec.clipUploaded = true;
    }
    return true;
}

// Points the vertex attributes at their buffers and binds the index buffer, copying caller memory
// into the rings where the call supplies it. It returns the base vertex and the byte offset of the
// first index, which Draw passes on. It returns false if a ring can't be mapped. A vertex
// declaration must be set, and an indexed call needs either caller indices or a bound index
// buffer.
bool GfxGLBackend::ApplyVertexInput(const GfxState& state, const GfxDrawCall& call, int32_t* baseVertex,
                                    GLintptr* indexOffset)
{
    GfxVertexDecl* decl = state.declaration;
    // The arrays start at zero because they are compared and stored whole: streams without a
    // buffer must look the same from one draw to the next.
    GLuint names[kGfxMaxStreams] = {};
    uint32_t offsets[kGfxMaxStreams] = {}, strides[kGfxMaxStreams] = {}, freqs[kGfxMaxStreams] = {};
    for (int s = 0; s < kGfxMaxStreams; ++s) {
        const GfxStreamBinding& b = state.streams[s];
        if (b.buffer) {
            names[s] = BufferName(*b.buffer);
            offsets[s] = b.offset;
            strides[s] = b.stride;
        }
        // This becomes the attribute divisor: 1 advances the stream once per instance, 0 once per
        // vertex.
        freqs[s] = (b.frequency & GfxStreamFreq::InstanceData) ? 1 : 0;
    }
    *baseVertex = call.baseVertex;
    if (call.userVertices) {
        // Caller memory goes into the streaming ring at a multiple of the stride, so that the
        // attribute layout stays put and only the first vertex moves.
        size_t bytes = call.userVertexBytes, stride = call.userStride;
        // Rounds up to the next whole vertex. With stride 24 and the ring at byte 100, the data
        // goes to 120 and the base vertex is 5. The stride must not be 0.
        size_t pos = (m_vertexRingPos + stride - 1) / stride * stride;
        size_t ringSize = std::max(kRingBytes, bytes);
        glBindBuffer(GL_ARRAY_BUFFER, m_vertexRing);
        // Position 0 means the ring has no storage yet. When the data would run past the end, new
        // storage is requested under the same buffer name, so earlier draws keep the old contents
        // and the attribute pointers stay valid.
        if (m_vertexRingPos == 0 || pos + bytes > ringSize) {
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(ringSize), nullptr, GL_STREAM_DRAW);
            pos = 0;
        }
        // The unsynchronized flag skips waiting for the GPU. That is sound only because a range is
        // never written twice within one storage: the position moves forward until the storage is
        // replaced.
        void* dst = glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(pos), GLsizeiptr(bytes),
                                     GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        if (!dst)
            return false;
        std::memcpy(dst, call.userVertices, bytes);
        glUnmapBuffer(GL_ARRAY_BUFFER);
        // Kept at 1 or above, since 0 is the mark for a ring without storage.
        m_vertexRingPos = std::max<size_t>(pos + bytes, 1);
        names[0] = m_vertexRing;
        offsets[0] = 0;
        strides[0] = call.userStride;
        *baseVertex = int32_t(pos / stride);
    }
    // If nothing the attribute pointers depend on has changed, they are left as they are.
    // Successive caller-memory draws with the same layout and stride take this path, as only their
    // base vertex differs.
    bool same = decl == m_applied.declaration && std::memcmp(names, m_applied.streamBuffers, sizeof names) == 0 &&
                std::memcmp(offsets, m_applied.streamOffsets, sizeof offsets) == 0 &&
                std::memcmp(strides, m_applied.streamStrides, sizeof strides) == 0 &&
                std::memcmp(freqs, m_applied.streamFreqs, sizeof freqs) == 0;
    if (!same) {
        uint32_t enabled = 0;
        for (const GfxVertexElement& e : decl->Elements()) {
            // Stream 0xFF marks the end of the declaration. The test must come before the stream
            // number is used as an array index.
            if (e.stream == 0xFF)
                break;
            int loc = LocationOf(e);
            // An element that no program reads, or whose stream has no buffer, gets no pointer.
            // The loop below then turns its location off if an earlier draw had enabled it.
            if (loc < 0 || !names[e.stream])
                continue;
            glBindBuffer(GL_ARRAY_BUFFER, names[e.stream]);
            AttributePointer(GLuint(loc), e.type, GLsizei(strides[e.stream]), uintptr_t(offsets[e.stream]) + e.offset);
            glVertexAttribDivisor(GLuint(loc), freqs[e.stream]);
            enabled |= 1u << loc;
        }
        for (int loc = 0; loc < 16; ++loc) {
            // Comparing with the previous mask limits the calls to locations that really change.
            bool want = enabled & (1u << loc), had = m_applied.enabledAttributes & (1u << loc);
            if (want && !had)
                glEnableVertexAttribArray(GLuint(loc));
            else if (!want && had)
                glDisableVertexAttribArray(GLuint(loc));
        }
        m_applied.enabledAttributes = enabled;
        m_applied.declaration = decl;
        std::memcpy(m_applied.streamBuffers, names, sizeof names);
        std::memcpy(m_applied.streamOffsets, offsets, sizeof offsets);
        std::memcpy(m_applied.streamStrides, strides, sizeof strides);
        std::memcpy(m_applied.streamFreqs, freqs, sizeof freqs);
    }
    if (!call.indexed)
        return true;
    GLuint elements;
    uint32_t indexBytes;
    if (call.userIndices) {
        indexBytes = call.userIndexFormat == GfxFormat::Index32 ? 4 : 2;
        // For an indexed draw vertexCount is the number of indices, so 100 indices of 16 bits take
        // 200 bytes.
        size_t bytes = size_t(call.vertexCount) * indexBytes;
        // Rounds up to a multiple of 4, which suits both index sizes: a ring at byte 6 continues
        // at 8. The rest works as in the vertex ring, including replacement of full storage.
        size_t pos = (m_indexRingPos + 3) & ~size_t(3);
        size_t ringSize = std::max(kRingBytes, bytes);
        elements = m_indexRing;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
        // Recorded even though the binding was made without a test, so that the next draw from a
        // real index buffer sees the difference and binds its own.
        m_applied.elementBuffer = elements;
        if (m_indexRingPos == 0 || pos + bytes > ringSize) {
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(ringSize), nullptr, GL_STREAM_DRAW);
            pos = 0;
        }
        void* dst = glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, GLintptr(pos), GLsizeiptr(bytes),
                                     GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        if (!dst)
            return false;
        std::memcpy(dst, call.userIndices, bytes);
        glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
        m_indexRingPos = std::max<size_t>(pos + bytes, 1);
        *indexOffset = GLintptr(pos);
        return true;
    }
    GfxBuffer* ib = state.indices;
    // Called before the binding is compared, because the buffer may be created or filled here on
    // first use.
    elements = BufferName(*ib);
    indexBytes = ib->GetDesc().format == GfxFormat::Index32 ? 4 : 2;
    if (elements != m_applied.elementBuffer) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
        m_applied.elementBuffer = elements;
    }
    *indexOffset = GLintptr(call.startIndex) * indexBytes;
    return true;
}

// Issues one draw. Targets come first because the polygon offset in ApplyRenderStates depends on
// the depth bits in m_applied. The program comes before the vertex input, so a draw that has no
// usable program copies nothing into the rings.
void GfxGLBackend::Draw(const GfxState& state, const GfxTargets& targets, const GfxDrawCall& call)
{
    FlushDeletions();
    BindTargets(targets);
    ApplyRenderStates(state, targets);
    ApplyViewport(state);
    ApplySamplers(state);
    if (!ApplyProgram(state, targets))
        return;
    int32_t baseVertex = 0;
    GLintptr indexOffset = 0;
    if (!ApplyVertexInput(state, call, &baseVertex, &indexOffset))
        return;
    GLenum mode = PrimitiveOf(call.type);
    // An instance count of 0 means an ordinary draw, which goes through the same instanced call
    // with one instance.
    GLsizei instances = GLsizei(std::max(1u, call.instanceCount));
    if (call.indexed) {
        GfxFormat format = call.userIndices ? call.userIndexFormat : state.indices->GetDesc().format;
        // The type must match the index size that ApplyVertexInput used for its offset, so both
        // look at the same format.
        GLenum type = format == GfxFormat::Index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        glDrawElementsInstancedBaseVertex(mode, GLsizei(call.vertexCount), type, reinterpret_cast<void*>(indexOffset),
                                          instances, baseVertex);
    } else {
        // Caller vertices start where the ring copy was placed, which ApplyVertexInput reports as
        // the base vertex. Draws from buffers use the call's own first vertex.
        GLint first = GLint(call.userVertices ? uint32_t(baseVertex) : call.startVertex);
        glDrawArraysInstanced(mode, first, GLsizei(call.vertexCount), instances);
    }
}

// Clears the chosen buffers within a limited area. glClear obeys the write masks and the scissor
// but ignores the viewport, so the masks are opened and the area is enforced through the scissor.
// The states touched are then marked stale in m_applied for the next draw to restore.
void GfxGLBackend::Clear(const GfxState& state, const GfxTargets& targets, const GfxClearCall& call)
{
    FlushDeletions();
    BindTargets(targets);
    GLbitfield mask = 0;
    if (call.flags & GfxClear::Target) {
        mask |= GL_COLOR_BUFFER_BIT;
        uint32_t c = call.colour;
        glClearColor(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                     float(c >> 24) / 255.0f);
        // Opens every target's mask, since a mask left by a draw would hold back the clear. The
        // recorded value of all ones agrees with what GL now has, so the next ApplyRenderStates
        // restores any state that differs.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        for (uint32_t s :
             {GfxRS::ColorWriteEnable, GfxRS::ColorWriteEnable1, GfxRS::ColorWriteEnable2, GfxRS::ColorWriteEnable3})
            m_applied.rs[s] = ~0u;
    }
    if (call.flags & GfxClear::ZBuffer) {
        mask |= GL_DEPTH_BUFFER_BIT;
        glClearDepth(call.z);
        // A depth clear writes nothing while depth writes are off, whatever the draw state asked
        // for.
        glDepthMask(GL_TRUE);
        m_applied.rs[GfxRS::ZWriteEnable] = ~0u;
    }
    if (call.flags & GfxClear::Stencil) {
        mask |= GL_STENCIL_BUFFER_BIT;
        glClearStencil(GLint(call.stencil & 0xFF));
        glStencilMask(0xFF);
        m_applied.rs[GfxRS::StencilWriteMask] = ~0u;
    }
    // The cleared area is the viewport, cut by each rectangle and by the scissor when it is on.
    const GfxViewport& v = state.viewport;
    // Starts as the viewport's edges; right and bottom are exclusive.
    GfxRect area{int32_t(v.x), int32_t(v.y), int32_t(v.x + v.width), int32_t(v.y + v.height)};
    if (state.renderStates[GfxRS::ScissorTestEnable]) {
        const GfxRect& s = state.scissor;
        area = GfxRect{std::max(area.left, s.left), std::max(area.top, s.top), std::min(area.right, s.right),
                       std::min(area.bottom, s.bottom)};
    }
    glEnable(GL_SCISSOR_TEST);
    auto clearRect = [&](const GfxRect& r) {
        // Takes the overlap. With an area of 100,100 to 200,200 and a rectangle of 150,50 to
        // 300,150, the part cleared is 150,100 to 200,150. An empty overlap returns early, as it
        // could produce a negative size that GL rejects, leaving the previous scissor in force for
        // the clear.
        GfxRect c{std::max(area.left, r.left), std::max(area.top, r.top), std::min(area.right, r.right),
                  std::min(area.bottom, r.bottom)};
        if (c.left >= c.right || c.top >= c.bottom)
            return;
        glScissor(c.left, c.top, c.Width(), c.Height());
        glClear(mask);
    };
    // No rectangles means the whole area, not nothing.
    if (call.rectCount == 0)
        clearRect(area);
    for (uint32_t i = 0; i < call.rectCount; ++i)
        clearRect(call.rects[i]);
    // The test was switched on and the rectangle overwritten above. These marks make
    // ApplyRenderStates set the test back to the drawing state, and ApplyViewport send its
    // rectangle again.
    m_applied.rs[GfxRS::ScissorTestEnable] = ~0u;
    m_applied.scissor = GfxRect{-1, -1, -1, -1};
}

} // namespace plat

// The draw operations of particle render objects and the binder of the particle effects.
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/materials/krRenderOp.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/materials/krTransform.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/world/particles/parRenderObj.h"
#include "KR/world/particles/parRenderer.h"
#include "KR/world/particles/parShaderData.h"
#include "KR/world/particles/parSystem.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxRenderStates.h"

#include <algorithm>
#include <limits>

namespace KR {

using Particles::Vec3;

namespace {

// An empty name or a missing texture manager gives kNoTexture. ChooseShader and SetDrawParams
// later test the normal map against that value to leave it out.
TextureId TextureOf(const std::string& name)
{
    return g_pTextureManager && !name.empty() ? g_pTextureManager->GetTextureId(TextureLoadMode::Static, name.c_str())
                                              : kNoTexture;
}

// The first emitter of a render group.
const Particles::EmitterRenderParams* GroupParams(Particles::IRenderObj& instance, int group)
{
    // One emitter can speak for its whole group, because emitters are grouped only when their
    // drawing fields and textures agree. An emitter without render parameters is passed over.
    for (int i = 0; i < instance.GetBehaviorCount(); ++i)
        if (instance.GetEmitterNumber(i) == group)
            if (const Particles::EmitterRenderParams* params = instance.GetBehavior(i)->GetRenderParams())
                return params;
    // The operation then keeps a null m_pParams, and Build leaves its particle count at zero.
    return nullptr;
}

// A handle is null when the bound effect lacks that parameter, so one call serves effects with and
// without the remap vector.
void SetTexture(plat::FxEffect* effect, Shader::Handle texture, Shader::Handle remap, TextureId id)
{
    if (!g_pTextureManager)
        return;
    if (texture)
        effect->SetTexture(texture, g_pTextureManager->GetTexture(id));
    if (remap) {
        const TextureRect rect = g_pTextureManager->GetAtlasRect(id);
        // Offset first, then extent, so that quad coordinates from 0 to 1 land inside the atlas
        // rectangle. A rectangle from (0.25, 0) to (0.5, 0.5) gives (0.25, 0, 0.25, 0.5).
        const float vector[4] = {rect.u0, rect.v0, rect.u1 - rect.u0, rect.v1 - rect.v0};
        effect->SetVector(remap, vector);
    }
}

void SetVector(plat::FxEffect* effect, Shader::Handle handle, const Float4& value)
{
    if (handle) {
        const float vector[4] = {value.x, value.y, value.z, value.w};
        effect->SetVector(handle, vector);
    }
}

void SetMatrix(plat::FxEffect* effect, Shader::Handle handle, const Matrix4& value)
{
    if (handle)
        effect->SetMatrix(handle, value.m);
}

// A view matrix through the same eye whose up axis is `up` (as near as the view direction allows).
Matrix4 ViewAlignedWith(const Matrix4& view, const Vec3& up)
{
    // Points are row vectors here: the columns of the rotation part are the camera axes in world
    // space, and the translation is the eye expressed along them. Multiplying the negated
    // translation by the rows undoes this and gives the eye in world space, provided the view has
    // no scale.
    const Vec3 t = Particles::Translation(view);
    const Vec3 axes[3] = {
        {view.m[0], view.m[4], view.m[8]}, {view.m[1], view.m[5], view.m[9]}, {view.m[2], view.m[6], view.m[10]}};
    const Vec3 eye = {-Particles::Dot(t, Particles::Row(view, 0)), -Particles::Dot(t, Particles::Row(view, 1)),
                      -Particles::Dot(t, Particles::Row(view, 2))};
    // With `up` almost parallel to the view direction the cross product has no usable length. For
    // unit vectors the limit means a sine below 0.0001, and the view is then returned unturned.
    Vec3 right = Particles::Cross(up, axes[2]);
    if (Particles::Dot(right, right) < 1e-8f)
        return view;
    right = Particles::Normalized(right);
    // `up` is kept exactly and the view direction gives way. With up (0, 0, 1) and a view
    // direction of (0, 0.8, -0.6), right becomes (-1, 0, 0) and forward (0, 1, 0), so the tilt is
    // gone.
    const Vec3 forward = Particles::Cross(right, up);
    Matrix4 aligned = Particles::IdentityMatrix();
    const Vec3 columns[3] = {right, up, forward};
    for (int c = 0; c < 3; ++c) {
        aligned.m[c] = columns[c].x;
        aligned.m[4 + c] = columns[c].y;
        aligned.m[8 + c] = columns[c].z;
        // The translation is rebuilt from the same eye, so turning the axes does not move the
        // camera.
        aligned.m[12 + c] = -Particles::Dot(eye, columns[c]);
    }
    return aligned;
}

} // namespace

// Looks the handles up once per effect, so that drawing needs no search by name. The code that
// sets values tests each handle first, since an effect need not declare all of these names.
void PaShaderData::BindParameters(Shader& shader)
{
    plat::FxEffect* effect = shader.GetEffect();
    auto find = [effect](const char* name) { return effect->GetParameterByName(nullptr, name); };
    diffuseMap = find("DiffuseMap");
    diffuseRemap = find("DiffuseRemap");
    normalMap = find("NormalMap");
    normalRemap = find("NormalRemap");
    fogColor = find("FogColor");
    fogColor2 = find("FogColor2");
    fogCoef = find("FogCoef");
    worldView = find("WorldView");
    projection = find("Projection");
    worldViewProjection = find("WorldViewProjection");
    maxParticleSize = find("MaxParticleSize");
    softness = find("Softness");
}

// The binder lives on the shader and is made at first use. Shader data of another type fails the
// cast and is replaced as well.
PaShaderData& PaShaderData::Of(Shader& shader)
{
    auto* binder = dynamic_cast<PaShaderData*>(shader.GetShaderData());
    if (!binder) {
        binder = new PaShaderData();
        shader.SetShaderData(binder);
    }
    return *binder;
}

// Copies what drawing needs out of the group's parameters. It also keeps a pointer to them that it
// does not own and that Build and ChooseShader read later, so the operations have to be made again
// when the emitters are replaced.
ParRenderObj::ParRenderOp::ParRenderOp(Particles::IRenderObj& instance, int group, int pass)
    : m_group(group), m_pass(pass)
{
    m_bRain = instance.IsRain();
    m_pParams = GroupParams(instance, group);
    if (!m_pParams)
        return;
    const Particles::EmitterRenderParams& p = *m_pParams;
    m_diffuse = TextureOf(p.texture);
    m_normal = TextureOf(p.normalMap);
    // One step of draw order is a quarter unit of bias: an order of 3 gives 0.75.
    m_drawOrderBias = float(p.drawOrder) * 0.25f;
    m_bGlobal = p.global;
    m_bDepthWrite = p.depthWrite;
    m_alphaRef = p.alphaTestValue;
    // The shader gets the inverse of the setting: 50 becomes 2.0. Zero or less gives 0, which
    // ChooseShader takes as not soft.
    m_softness = p.softness > 0 ? 100.0f / float(p.softness) : 0.0f;
    using namespace plat::GfxBlend;
    // The additive flag makes SetDrawParams use black fog. It is wider than the shader's additive
    // variant, which ChooseShader selects for kAdd alone, not for kOverlay.
    switch (p.blendMode) {
    case Particles::kAdd: m_srcBlend = SrcAlpha, m_destBlend = One, m_bAdditive = true; break;
    case Particles::kBlendAndAdd: m_srcBlend = One, m_destBlend = InvSrcAlpha; break;
    case Particles::kOverlay: m_srcBlend = InvDestColor, m_destBlend = DestColor, m_bAdditive = true; break;
    default: m_srcBlend = SrcAlpha, m_destBlend = InvSrcAlpha; break;
    }
    // Only camera-facing quads are turned along the constant direction. Pass 1 draws particles
    // that carry their own orientation.
    if (pass == 0) {
        m_bConstDirection = p.alongConstDir;
        m_constDirection = p.constDirection;
    }
}

// Goes over the particles twice: vertex positions are quantised within the box, so the box and the
// count must be known before the first vertex is written. The count is cleared first, so an early
// return leaves an operation with nothing to draw.
void ParRenderObj::ParRenderOp::Build(ParRenderer& renderer, Particles::IRenderObj& instance,
                                      const std::vector<uint32_t>* order, const Particles::ViewAxes& axes)
{
    m_built.count = 0;
    const Particles::ParticleVector& particles = instance.GetParticles();
    auto selected = [&](const Particles::Particle& p) {
        // The two passes split a group without overlap: particles with no orientation flags go to
        // pass 0, the others to pass 1.
        return p.EmitterNumber == m_group && (m_pass == 0) == (p.OrientFlags == 0);
    };
    Vec3 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    Vec3 hi = lo * -1.0f;
    float largest = 0;
    uint32_t count = 0;
    for (const Particles::Particle& p : particles) {
        if (!selected(p))
            continue;
        ++count;
        lo = {std::min(lo.x, p.Position.x), std::min(lo.y, p.Position.y), std::min(lo.z, p.Position.z)};
        hi = {std::max(hi.x, p.Position.x), std::max(hi.y, p.Position.y), std::max(hi.z, p.Position.z)};
        largest = std::max({largest, p.SizeX, p.SizeY});
    }
    if (count == 0 || !m_pParams)
        return;
    // The box holds particle centres and must also take in the quads. Half the diagonal of a
    // square is about 0.707 of its side, so 0.75 covers any rotation. Centres from 0 to 10 with a
    // largest size of 4 give a box from -3 to 13.
    const Vec3 grow{0.75f * largest, 0.75f * largest, 0.75f * largest};
    lo -= grow;
    hi += grow;
    m_built.box = {(lo + hi) * 0.5f, (hi - lo) * 0.5f, largest};

    // Without space the count stays zero, and the operation is left out of this build.
    Particles::ParticleVertex* out = renderer.Reserve(m_range, 4 * count);
    if (!out)
        return;
    const float shrink = float(cv::kr_ParticleTexCoordsShrink) * 0.001f;
    auto write = [&](const Particles::Particle& p) {
        if (!selected(p))
            return;
        const Particles::CellRect cell = Particles::AtlasCell(p, m_pParams->framesX, m_pParams->framesY, shrink);
        if (m_pass == 0)
            Particles::WriteFacing(p, m_built.box, cell, out);
        else
            Particles::WriteOriented(p, m_built.box, cell, axes, out);
        // Each particle takes four vertices in a row; the shared index buffer relies on this.
        out += 4;
    };
    // The indices refer to the instance's whole particle list, and `write` skips those of other
    // operations. Each selected particle must appear exactly once, or the vertices written would
    // not match the reserved range.
    if (order)
        for (uint32_t index : *order)
            write(particles[index]);
    else
        for (const Particles::Particle& p : particles)
            write(p);
    // Set last, so a count above zero means the range is fully written.
    m_built.count = count;
}

void ParRenderObj::ParRenderOp::ChooseShader(ParRenderer& renderer)
{
    // Soft particles fade against the scene depth, so they need a depth texture as well as the
    // setting and a softness above zero.
    m_bSoft = renderer.HasDepthTexture() && cv::kr_SoftParticles && m_softness > 0;
    const bool viewDependent = m_pParams && m_pParams->viewDependentOpacity;
    const bool add = m_pParams && m_pParams->blendMode == Particles::kAdd;
    m_pShaders[QueuePass::Scene] =
        renderer.GetShader(ParRenderer::VariantOf(m_pass, m_normal != kNoTexture, viewDependent, m_bSoft, add));
}

void ParRenderObj::ParRenderOp::Commit()
{
    // The state and the range have to change together: the vertices can only be decoded with the
    // box they were quantised in.
    m_drawn = m_built;
    m_drawnRange = m_range;
    MakeRenderOpSortKey(&m_drawnRange, nullptr, this, 0, 0);
}

void ParRenderObj::ParRenderOp::GetGeometry(RenderOpGeometry& out)
{
    ParRenderer* renderer = ParRenderer::Get();
    out = {};
    if (!renderer || m_drawn.count == 0 || !m_drawnRange.GetBuffer())
        return;
    // Quads share corners through the index buffer: 10 particles give 40 vertices and 60 indices.
    out.vertexCount = 4 * m_drawn.count;
    out.indices = renderer->GetIndices();
    out.indexCount = 6 * m_drawn.count;
    out.primitiveType = 4;
}

void ParRenderObj::ParRenderOp::GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex)
{
    buffer = m_drawnRange.GetBuffer() ? &m_drawnRange : nullptr;
    firstVertex = 0;
}

plat::GfxVertexDecl* ParRenderObj::ParRenderOp::GetVertexDecl(int, bool)
{
    ParRenderer* renderer = ParRenderer::Get();
    return renderer ? renderer->GetDeclaration() : nullptr;
}

// Render thread, from the drawn state.
void ParRenderObj::ParRenderOp::SetDrawParams(Shader* shader, int, int)
{
    if (!shader || !shader->GetEffect())
        return;
    const Particles::QuantBox& box = m_drawn.box;
    // Undoes the quantisation: a stored 32767 becomes centre plus half extent. With centre 5 and
    // half extent 8, the range from -32767 to 32767 maps to -3 to 13.
    Matrix4 world = {{box.half.x / 32767.0f, 0, 0, 0, 0, box.half.y / 32767.0f, 0, 0, 0, 0, box.half.z / 32767.0f, 0,
                      box.center.x, box.center.y, box.center.z, 1}};
    // Particles of a global emitter are already in world space; the others still need the
    // instance's placement.
    if (!m_bGlobal)
        world = Particles::Multiply(world, m_drawn.world);
    PaShaderData& data = PaShaderData::Of(*shader);
    shader->SetObjectParams(world, nullptr, nullptr, 0, 0, -1);
    plat::FxEffect* effect = shader->GetEffect();
    if (data.maxParticleSize)
        effect->SetFloat(data.maxParticleSize, box.maxSize);
    SetTexture(effect, data.diffuseMap, data.diffuseRemap, m_diffuse);
    if (data.softness)
        effect->SetFloat(data.softness, m_softness);
    if (m_normal != kNoTexture)
        SetTexture(effect, data.normalMap, data.normalRemap, m_normal);

    ShaderParams& context = *g_pShaderParams;
    // An additive quad would add the fog colour to a background that already has its fog, so its
    // own fog fades to black.
    const Float4 black{0, 0, 0, 0};
    SetVector(effect, data.fogColor, m_bAdditive ? black : context.GetVector(ShaderVector::FogColor));
    SetVector(effect, data.fogColor2, m_bAdditive ? black : context.GetVector(ShaderVector::FogColor2));
    SetVector(effect, data.fogCoef, context.GetFogCoef());

    if (m_pass == 0 && m_bConstDirection) {
        // The quads stand along the direction: they are expanded in a view turned that way, and the
        // projection turns them back, so that their centres stay where they are.
        const Vec3 direction =
            m_bRain ? Particles::Normalized({Particles::g_Rain.offset, 0, 1}) : Particles::Normalized(m_constDirection);
        const Matrix4& view = context.GetMatrix(ShaderMatrix::View);
        const Matrix4 aligned = ViewAlignedWith(view, direction);
        // The aligned view and this projection multiply to the ordinary view and projection. Only
        // what the shader adds between the two, the corners of the quad, is affected by the turn.
        const Matrix4 projection = Particles::Multiply(Particles::Multiply(InvertAffineMatrix(aligned), view),
                                                       context.GetMatrix(ShaderMatrix::Projection));
        const Matrix4 worldView = Particles::Multiply(world, aligned);
        SetMatrix(effect, data.worldView, worldView);
        SetMatrix(effect, data.projection, projection);
        SetMatrix(effect, data.worldViewProjection, Particles::Multiply(worldView, projection));
    }

    plat::GfxDevice* device = s_pDevice;
    if (!device)
        return;
    // Operations differ in all of these states except the blend switch, so each draw sets them
    // anew instead of relying on the operation before it.
    device->SetRenderState(plat::GfxRS::AlphaBlendEnable, 1);
    device->SetRenderState(plat::GfxRS::SrcBlend, m_srcBlend);
    device->SetRenderState(plat::GfxRS::DestBlend, m_destBlend);
    device->SetRenderState(plat::GfxRS::ZWriteEnable, m_bDepthWrite ? 1 : 0);
    device->SetRenderState(plat::GfxRS::AlphaRef, uint32_t(m_alphaRef));
}

} // namespace KR

/*
 * Draws one index range of a slot as a render object that is also its own single operation and
 * callback. SetBounds comes first, because Refresh takes the texture size and the light search box
 * from it. Refresh updates the lights, SetLayerMask adds their number to the mask, and AddToQueue
 * copies mask and lights into the state of the current frame half. SetDrawParams and OnRender read
 * only that copy for mask and lights, so later refreshes do not disturb a queued draw.
 */
#include "KR/terrain/trGrassRenderObj.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krFrameParity.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/world/lights/krPointLights.h"
#include "KR/world/renderobjects/krWind.h"
#include "KSL/core/crStrID.h"
#include "platform/fx/fxEffect.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxRenderStates.h"

#include <algorithm>
#include <cmath>

namespace KR {

namespace {

constexpr uint32_t kAlwaysChosenBits = 0x10;
// Two bits, enough for counts 0 to 3; raising kMaxLights means widening this field.
constexpr uint32_t kLightCountBits = 0x300;
constexpr uint32_t kLightRefreshFrames = 10;

void SetVector(Shader& shader, Shader::Handle handle, const float v[4])
{
    if (handle && shader.GetEffect())
        shader.GetEffect()->SetVector(handle, v);
}

} // namespace

void GrassShaderData::BindParameters(Shader& shader)
{
    grassCoef = shader.GetVectorParam("GrassCoef");
    shadowRangeSq = shader.GetFloatParam("ShadowRangeSq");
    windPhase = shader.GetVectorParam("WindPhase");
}

GrassRenderObj::GrassRenderObj(const Range& range, const Material& material, const GrassQuantisation& quantisation,
                               int32_t column, int32_t row, plat::GfxVertexDecl* declaration)
    : m_range(range), m_material(material), m_declaration(declaration)
{
    // The copy shares its textures with the class material and leaves their ownership there.
    m_material.ownsTextures = false;
    m_material.instanceCount = 1;
    m_material.key.variant.geometryFlags &= 0x00ffffffu;
    m_material.key.effect = KSL::StrID("shaders/KR/Grass.fx");
    // Defines the material already carries are kept; "|LOD" only fills an empty set.
    if (m_material.key.variant.defines == KSL::g_EmptyStrID && (cv::kr_SinglePassGrass || m_material.reserved == 0))
        m_material.key.variant.defines = KSL::StrID("|LOD");

    // The vertices hold positions quantised per cell; the transform undoes it and adds the cell's
    // origin (metres).
    m_Transform.SetScale(1.0f / quantisation.scale);
    // With a centre of 7 metres, a scale of 11.99 and column 3, a quantised -59.95 becomes 103 - 5
    // = 98 metres. The factor of 300 in the stored vertices is not part of this transform.
    m_Transform.SetPosition({quantisation.centre[0] + float(column) * 32.0f,
                             quantisation.centre[1] + float(row) * 32.0f, quantisation.centre[2]});
    m_mWorld = m_Transform.ToMatrix();
    const float unpack[4] = {0, 0, 0, 1.0f / quantisation.scale};
    const float white[4] = {1, 1, 1, 1};
    AddShaderConstantToOps(KSL::StrID("UnpackCoef"), unpack);
    AddShaderConstantToOps(KSL::StrID("ColorModifier"), white);
    // As the meshes' ops take them from their materials.
    m_bAlphaTest = (m_material.options & MaterialOption::kAlphaTested) ? 1 : 0;
    m_nSortGroup = (m_material.options & MaterialOption::kDepthWrite) ? 1 : 0;
    MakeRenderOpSortKey(range.vertices, range.indices, this, range.firstVertex, range.firstIndex);
    // The object points at itself here and hands out the address of its own material, so it must
    // stay where it was built. The material has to be complete by this point.
    m_pCallback = this;
    IRenderOp::SetMaterial(&m_material, this, 0);
}

// Call this before the first Refresh. It does not bring the light search forward: a changed box
// takes effect when the next one is due.
void GrassRenderObj::SetBounds(const GrassSlotBuild& slot)
{
    std::copy_n(slot.centre, 3, m_sphere);
    m_sphere[3] = slot.radius;
    std::copy_n(slot.boxMin, 3, m_box);
    std::copy_n(slot.boxMax, 3, m_box + 3);
    // The box's corners through the object's placement, in whole world units.
    for (int i = 0; i < 3; ++i) {
        const float origin = i == 0 ? m_Transform.position.x : i == 1 ? m_Transform.position.y : m_Transform.position.z;
        // Metres become world units. The 0.1 makes up for float error before the cut, so 9799.999
        // still gives 9800.
        m_gameBox[i] = std::trunc((origin + m_box[i] * m_Transform.scale) * 100.0f + 0.1f);
        m_gameBox[i + 3] = std::trunc((origin + m_box[i + 3] * m_Transform.scale) * 100.0f + 0.1f);
    }
    UpdateWorldBSphere();
}

void GrassRenderObj::Refresh(float distance)
{
    // The queues request the material's textures at this size over the camera distance.
    SetOpsSize(m_sphere[3] * m_Transform.scale * 2.0f);
    SetOpsDistance(distance);
    const uint32_t frame = g_PresentCount.load();
    // Repeated calls within one presented frame search only once. An object with lights searches
    // again in the next frame, one without waits ten: from frame 100, that is 101 or 110.
    if (frame >= m_nextLightRefresh) {
        RebuildLights();
        m_nextLightRefresh = frame + (m_lightCount ? 1 : kLightRefreshFrames);
    }
}

void GrassRenderObj::RebuildLights()
{
    // The setting is limited to the size of the arrays. At 0 the search is skipped and the object
    // ends up with no lights.
    const int count = std::clamp(int(cv::kr_MaxObjectLights), 0, kMaxLights);
    m_lights.clear();
    const KSL::Point low{int32_t(m_gameBox[0]), int32_t(m_gameBox[1]), int32_t(m_gameBox[2])};
    const KSL::Point high{int32_t(m_gameBox[3]), int32_t(m_gameBox[4]), int32_t(m_gameBox[5])};
    if (count > 0)
        GetObjectLightsForBox(low, high, count, m_lights);
    // A longer list is cut to the limit. Entries past m_lightCount may hold old values and must
    // not be read.
    m_lightCount = std::min(int(m_lights.size()), count);
    for (int i = 0; i < m_lightCount; ++i)
        GetObjectLightShaderParams(m_lights[size_t(i)], &m_lightPositions[i].x, &m_lightParams[i].x);
}

bool GrassRenderObj::AddToQueue(IRenderQueue* queue)
{
    if (!cv::kr_RenderGrass || queue->GetPass() == QueuePass::Reflection)
        return false;
    // The copy must be complete before the object is added, as drawing reads it from then on. The
    // mask is taken as last set, so SetLayerMask has to run after Refresh for its count to match
    // the lights.
    DrawnState& drawn = m_drawn[GetFrameParity() & 1];
    drawn.layerMask = IRenderObj::m_nLayerMask;
    drawn.lightCount = m_lightCount;
    std::copy_n(m_lightPositions, kMaxLights, drawn.lightPositions);
    std::copy_n(m_lightParams, kMaxLights, drawn.lightParams);
    queue->Add(this, true);
    return true;
}

void GrassRenderObj::SetLayerMask(uint32_t mask)
{
    // Count bits in the incoming mask are replaced, the others kept: two lights and a mask of
    // 0x1ff give 0x2ff.
    IRenderObj::SetLayerMask(uint32_t(m_lightCount) << 8 | (mask & ~kLightCountBits) | kAlwaysChosenBits);
}

// The first two values give a fade that is linear in the squared distance d: out[0] + out[1] * d *
// d is 0 at fadeMin and 1 at fadeMax. For 20 and 40 metres, a distance of 30 gives 900 / 1200 -
// 400 / 1200, about 0.42. Equal limits give zeros instead of a division by zero. The third value
// turns the deviation from metres into quantised units.
void GrassRenderObj::GrassCoef(float fadeMin, float fadeMax, float deviation, float firstMatrixElement, float out[4])
{
    const float range = fadeMax * fadeMax - fadeMin * fadeMin;
    const float c = range != 0.0f ? 1.0f / range : 0.0f;
    out[0] = -c * fadeMin * fadeMin;
    out[1] = c;
    out[2] = firstMatrixElement != 0.0f ? deviation / firstMatrixElement : 0.0f;
    out[3] = 0;
}

void GrassRenderObj::SetDrawParams(Shader* shader, int, int shaderPass)
{
    if (!shader)
        return;
    // Recorded only when there is a shader to draw with; atomic, so other threads may read it.
    m_lastDrawn = g_PresentCount.load();
    const DrawnState& drawn = m_drawn[GetFrameParity() & 1];
    shader->SetObjectParams(m_mWorld, &m_material, m_Constants, m_nConstantCount, drawn.layerMask, shaderPass);
    // Made once per shader and owned by it, so later grass objects drawn with that shader reuse
    // it.
    if (!shader->GetShaderData())
        shader->SetShaderData(new GrassShaderData);
    // If the shader carries another kind of data, the grass parameters are left out.
    auto* data = dynamic_cast<GrassShaderData*>(shader->GetShaderData());
    if (!data)
        return;
    float coef[4];
    // The placement has no rotation, so the first matrix element is the plain scale, 1 /
    // quantisation.scale.
    GrassCoef(float(cv::kr_GrassFadeRangeMin), float(cv::kr_GrassFadeRangeMax), float(cv::kr_GrassDeviation),
              m_mWorld.m[0], coef);
    SetVector(*shader, data->grassCoef, coef);
    if (data->shadowRangeSq && shader->GetEffect()) {
        const float range = cv::kr_ShadowRange;
        shader->SetFloat(data->shadowRangeSq, range * range);
    }
}

void GrassRenderObj::OnRender(Shader* shader, const Material* material)
{
    // The cull mode is set even when there is no shader, and for each object, since materials
    // differ in being two-sided.
    if (plat::GfxDevice* device = s_pDevice)
        device->SetRenderState(plat::GfxRS::CullMode, (material && (material->options & MaterialOption::kTwoSided))
                                                          ? plat::GfxCull::None
                                                          : plat::GfxCull::CCW);
    if (!shader)
        return;
    auto* data = dynamic_cast<GrassShaderData*>(shader->GetShaderData());
    if (data && cv::kr_GrassWind) {
        const WindVector wind = GetWindVector(WindKind::Grass);
        SetVector(*shader, data->windPhase, wind.v);
    }
    const DrawnState& drawn = m_drawn[GetFrameParity() & 1];
    shader->SetPointLights(drawn.lightPositions, drawn.lightParams, drawn.lightCount);
}

void GrassRenderObj::GetGeometry(RenderOpGeometry& out)
{
    out = {};
    out.primitiveType = 4;
    out.vertexCount = m_range.vertexCount;
    out.indices = m_range.indices;
    out.startIndex = m_range.firstIndex;
    // endIndex is exclusive.
    out.indexCount = m_range.endIndex - m_range.firstIndex;
}

void GrassRenderObj::GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex)
{
    buffer = m_range.vertices;
    // The stream starts at the buffer's beginning, not at firstVertex, because AppendGrassInstance
    // already wrote the indices relative to the whole slot. Adding firstVertex here would shift
    // them twice.
    firstVertex = 0;
}

plat::GfxVertexDecl* GrassRenderObj::GetVertexDecl(int, bool)
{
    return m_declaration;
}

} // namespace KR

// The terrain's draw passes over the records of the current view: the splat layers near the eye,
// the baked colour far from it, the debug colours and the influence overlays.
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/terrain/trBakedTerrain.h"
#include "KR/terrain/trSplatSlots.h"
#include "KR/terrain/trSplatTiles.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainInfluence.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KR/terrain/trTerrainShaders.h"
#include "KR/terrain/trTerrainVars.h"
#include "KR/terrain/trTerrainVb.h"
#include "KR/terrain/trWaterShaderData.h"
#include "KR/terrain/trWaterShaders.h"
#include "KR/terrain/trWaterTime.h"
#include "KR/world/lights/krPointLights.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

namespace KR {

namespace {

// Size in bytes of one block's vertices in the lod buffer. A block's stream offset is its record
// index times this, so it has to follow the vertex layout in TerrainVb.
constexpr uint32_t kLodBytes = TerrainVb::kLodVertices * sizeof(TerrainVb::LodVertex);
// A patch's side in metres, used for transforms and texture scales. kPatchWorld is the same length
// in world units, at 100 to the metre, and the two must change together.
constexpr float kPatchMetres = 32.0f;
constexpr int32_t kPatchWorld = 3200;
constexpr const char* kNoiseTexture = "textures/noise128.dds";
constexpr const char* kPatternTexture = "textures/overlay_pattern.dds";
// The sun the ground of the views is lit by until scene lighting reaches the terrain, and the light
// from straight above the ground drawn from above is lit by.
constexpr float kSunDirection[3] = {0.45f, 0.3f, 0.84f};
constexpr float kOverhead[3] = {0.0f, 0.0f, 1.0f};

// A null handle means the shader lacks the parameter. Skipping it here lets one piece of calling
// code serve shader variants with different parameters.
void SetVector(Shader& shader, Shader::Handle handle, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    if (handle && shader.GetEffect())
        shader.GetEffect()->SetVector(handle, v);
}

// Only a missing handle is skipped. A null texture is still passed on to the shader, so a caller
// that wants a fallback must choose it first.
void SetTexture(Shader& shader, Shader::Handle handle, plat::GfxTexture* texture)
{
    if (handle)
        shader.SetTexture(handle, texture);
}

// Gives null for kNoTexture and while there is no texture manager, so the result can go straight
// to SetTexture or be tested for a fallback.
plat::GfxTexture* Texture(TextureId id)
{
    return id != kNoTexture && g_pTextureManager ? g_pTextureManager->GetTexture(id) : nullptr;
}

TextureId TextureIdOf(const std::string& name)
{
    return name.empty() || !g_pTextureManager ? kNoTexture
                                              : g_pTextureManager->GetTextureId(TextureLoadMode::Static, name.c_str());
}

// Values below 1 count as 1, which keeps the result usable as a divisor. For example 0 gives 1,
// 100 gives 128 and 128 stays 128.
uint32_t PowerOfTwoAtLeast(int32_t value)
{
    return std::bit_ceil(uint32_t(std::max(value, 1)));
}

// Activation failures are logged and the draw goes on.
void ActivateVertices(plat::GfxDevice& device, uint32_t stream, plat::GfxBuffer* buffer, uint32_t offset,
                      uint32_t stride)
{
    if (plat::GfxFailed(device.SetStreamSource(stream, buffer, offset, stride)))
        KSL_PRINTF(KSL::g_catKRShader, "VertexBuffer activation failed");
}

void ActivateIndices(plat::GfxDevice& device, plat::GfxBuffer* indices)
{
    if (plat::GfxFailed(device.SetIndices(indices)))
        KSL_PRINTF(KSL::g_catKRShader, "IndexBuffer activation failed");
}

// Values set while a pass is open reach the device only when committed, so the patch loops call
// this after the last parameter and before the draw.
void Commit(Shader& shader)
{
    if (plat::GfxFailed(shader.CommitChanges()))
        KSL_PRINTF(KSL::g_catKRShader, "Shader::CommitChanges() failed");
}

// In a strip each index after the first two adds a triangle, hence the count of indices less 2.
// DrawLodBlock draws a list, where three indices make one triangle.
void DrawPatchStrip(plat::GfxDevice& device)
{
    device.DrawIndexedPrimitive(plat::GfxPrimitive::TriangleStrip, 0, 0, TerrainVb::kPatchVertices, 0,
                                TerrainVb::kStripIndices - 2);
}

void DrawLodBlock(plat::GfxDevice& device)
{
    device.DrawIndexedPrimitive(plat::GfxPrimitive::TriangleList, 0, 0, TerrainVb::kLodVertices, 0,
                                TerrainVb::kLodIndices / 3);
}

// The number a shader variant is picked by. It has the same cap as SetPatchLights, so the variant
// and the lights handed to it agree in number.
int LightCount(const TerrainPatchRecord& record)
{
    return std::min(int(record.lights.size()), TerrainShaders::kMaxLights);
}

// The cast yields null for a shader that carries another kind of data, or none. Callers test for
// that and then skip the terrain parameters.
TeShaderData* TerrainData(Shader& shader)
{
    return dynamic_cast<TeShaderData*>(shader.GetShaderData());
}

} // namespace

// The result falls back to m_white when the owner has no occlusion texture, so the shaders' aoMap
// slot is still given a texture in that case.
plat::GfxTexture* TerrainRenderer::AOTexture() const
{
    plat::GfxTexture* baked = m_owner ? m_owner->GetAOTexture() : nullptr;
    return baked ? baked : m_white;
}

// Null when there is no owner, no baked terrain or no texture in it yet. Both baked passes test
// this first and draw nothing without it.
plat::GfxTexture* TerrainRenderer::BakedTexture() const
{
    BakedTerrain* baked = m_owner ? m_owner->GetBakedTerrain() : nullptr;
    return baked ? baked->GetTexture() : nullptr;
}

// Sets what the single patches share: the declaration, the grid in stream 0 and the strip's
// indices. Stream 1 is left to BindPatchVertices, which changes it from patch to patch, and the
// passes clear it when they end.
void TerrainRenderer::BindPatchStreams()
{
    plat::GfxDevice& device = *s_pDevice;
    device.SetVertexDeclaration(m_groundDecl);
    ActivateVertices(device, 0, m_gridVertices, 0, sizeof(TerrainVb::GridVertex));
    ActivateIndices(device, m_stripIndices);
}

// Finds the lights that touch each record's box and stores their shader values in the record. The
// draw passes only read these lists, through LightCount and SetPatchLights, so this has to run on
// the records before they are drawn.
void TerrainRenderer::CollectPatchLights(std::vector<TerrainPatchRecord>& records)
{
    const int count = std::clamp(int(cv::kr_MaxTerrainLights), 0, TerrainShaders::kMaxLights);
    for (TerrainPatchRecord& record : records) {
        // Cleared before the count is tested, so that setting kr_MaxTerrainLights to 0 also
        // removes the lights left from an earlier call.
        record.lights.clear();
        record.lightParams.clear();
        if (count == 0)
            continue;
        // The box is in world units. Records count in patches, so x = 2 with size 4 spans 6400 to
        // 19200, while the heights are in metres and are multiplied by 100.
        const KSL::Point low{record.x * kPatchWorld, record.y * kPatchWorld, int32_t(record.lowest * 100.0f)};
        const KSL::Point high{(record.x + record.size) * kPatchWorld, (record.y + record.size) * kPatchWorld,
                              int32_t(record.highest * 100.0f)};
        GetObjectLightsForBox(low, high, count, record.lights);
        // Holds the list to the limit whatever the query returned, because the light arrays in
        // SetPatchLights have a fixed size.
        if (int(record.lights.size()) > count)
            record.lights.resize(size_t(count));
        // Eight floats a light: the first four become its position vector and the last four its
        // parameter vector in SetPatchLights. Light 2 therefore starts at float 16.
        record.lightParams.resize(record.lights.size() * 8);
        for (size_t i = 0; i < record.lights.size(); ++i)
            GetObjectLightShaderParams(record.lights[i], &record.lightParams[i * 8], &record.lightParams[i * 8 + 4]);
    }
}

// Unpacks the values CollectPatchLights stored. With no lights it sets nothing and the shader
// keeps its earlier values; the passes choose their variant by LightCount, which is 0 for such a
// record.
void TerrainRenderer::SetPatchLights(const TerrainPatchRecord& record, Shader& shader)
{
    const int count = std::min(int(record.lightParams.size() / 8), TerrainShaders::kMaxLights);
    if (count == 0)
        return;
    Float4 positions[TerrainShaders::kMaxLights], parameters[TerrainShaders::kMaxLights];
    for (int i = 0; i < count; ++i) {
        const float* light = &record.lightParams[size_t(i) * 8];
        positions[i] = {light[0], light[1], light[2], light[3]};
        parameters[i] = {light[4], light[5], light[6], light[7]};
    }
    shader.SetPointLights(positions, parameters, count);
}

// Places a patch by one of two routes. Normal views hand the world matrix to the shared object
// parameters; the picture from above multiplies it with its own projection and sets the matrices
// directly, without needing g_pShaderParams. The translation sits in the last row, so x = 3 moves
// the patch by 96 metres.
void TerrainRenderer::SetPatchTransform(const TerrainPatchRecord& record, Shader& shader)
{
    // The base scaling turns the vertices' height units into metres, then the patch moves to its place.
    const Matrix4 world = {
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2.55f, 0, float(record.x) * kPatchMetres, float(record.y) * kPatchMetres, 0, 1}};
    if (!m_fromAbove) {
        if (g_pShaderParams)
            shader.SetObjectParams(world, nullptr, nullptr, 0, 0, -1);
        return;
    }
    Matrix4 projection;
    std::copy(m_fromAbove, m_fromAbove + 16, projection.m);
    // With the translation in the last row, vectors multiply from the left, so the world matrix
    // must come first. Swapping the two would project before the patch is moved to its place.
    const Matrix4 transform = Multiply(world, projection);
    plat::FxEffect* effect = shader.GetEffect();
    if (Shader::Handle handle = shader.GetMatrixHandle(ShaderMatrix::WorldViewProjection); handle && effect)
        effect->SetMatrix(handle, transform.m);
    if (Shader::Handle handle = shader.GetMatrixHandle(ShaderMatrix::World); handle && effect)
        effect->SetMatrix(handle, world.m);
}

// Makes the shader the running one and opens its first pass, closing the previous shader before
// that. If it returns false, current is null, so callers can skip the record and the next one
// tries again. Whoever starts a shader here must finish with EndShader.
bool TerrainRenderer::SwitchShader(Shader* shader, Shader*& current)
{
    // The same shader stays open and keeps the parameters set so far. Null for both also lands
    // here and has to report failure.
    if (shader == current)
        return shader != nullptr;
    EndShader(current);
    if (!shader || !shader->GetEffect() || plat::GfxFailed(shader->BeginShader()))
        return false;
    if (shader->GetPassCount() > 0)
        shader->BeginPass(0);
    current = shader;
    return true;
}

// Closes the pass before the shader, in reverse of SwitchShader. Null is accepted, and current is
// cleared even if ending fails, so a loop that started nothing can call this too.
void TerrainRenderer::EndShader(Shader*& current)
{
    if (!current)
        return;
    if (current->GetPassCount() > 0)
        current->EndPass();
    if (plat::GfxFailed(current->EndShader()))
        KSL_PRINTF(KSL::g_catKRShader, "Shader::EndShader() failed");
    // Cleared through the reference, so the caller's next SwitchShader begins the shader afresh
    // instead of taking it for one still open.
    current = nullptr;
}

// Starts the layer's shader variant for this number of lights and sets its textures and colours.
// RenderSplatPass calls it for each patch it draws, since neighbouring patches may need different
// variants. False means no shader is running; true without TeShaderData means it runs with only
// the general parameters set.
bool TerrainRenderer::BindLayer(int lights, int32_t layer, Shader*& current, bool first)
{
    const KGE::TerrainType& type = KGE::g_TerrainTypes.types[size_t(layer)];
    Shader* shader = TerrainShaders::GetLayerShader(type, !first, lights, m_view.shadowmap, m_view.reflection);
    if (!SwitchShader(shader, current))
        return false;
    // The frame parameters belong to the normal view, so the picture from above, which brings its
    // own projection, leaves them out.
    if (g_pShaderParams && !m_fromAbove)
        shader->SetFrameParams();
    const float* sun = m_fromAbove ? kOverhead : kSunDirection;
    SetVector(*shader, shader->GetVectorParam("SunDir"), sun[0], sun[1], sun[2], 0.0f);
    TeShaderData* data = TerrainData(*shader);
    if (!data)
        return true;
    const TerrainLayerTextures maps = DrawnMaps(layer);
    SetTexture(*shader, data->diffuseMap, Texture(maps.diffuse));
    // A map is used only if its importance reaches the configured threshold: with the setting at
    // 2, a type of importance 1 gets no normal map here.
    if (data->normalMap && type.normalMapImportance >= int(cv::kr_TerrainNormalmapImportance))
        SetTexture(*shader, data->normalMap, Texture(maps.normal));
    // Without a gloss map, or with one below the threshold, the layer's constant specular colour
    // is set in its place.
    if (data->glossMap && type.specularMapImportance >= int(cv::kr_TerrainSpecularmapImportance))
        SetTexture(*shader, data->glossMap, Texture(maps.gloss));
    else
        SetVector(*shader, data->specularColor, maps.specular[0], maps.specular[1], maps.specular[2], maps.specular[3]);
    SetTexture(*shader, data->aoMap, AOTexture());
    if (maps.env != kNoTexture)
        SetTexture(*shader, data->envMap, Texture(maps.env));
    return true;
}

// Draws layer by layer, not patch by patch: the base layer goes over whole patches first, then the
// other layers are laid on top by their weights. Only single patches are handled, up to the near
// distance unless allDistances is set.
void TerrainRenderer::RenderSplatPass(bool allDistances)
{
    // The views' switches; the picture from above (the minimap's) is drawn whatever they say.
    const bool switchedOff = m_nearDistanceSq == 0.0f;
    if ((switchedOff && !m_fromAbove) || !m_view.records)
        return;
    EnsureSplatData();
    plat::GfxDevice* device = s_pDevice;
    BindPatchStreams();
    bool stripBound = true;
    // Read before the slots' lock is taken: the type lock is never held inside it.
    const int32_t base = m_terrain.LockedBaseLayer();
    // Held until the function returns, so it covers the lookups of tiles and index lists as well
    // as the draws that use them.
    std::lock_guard draw(m_splatSlots->DrawLock());
    const auto& types = KGE::g_TerrainTypes.types;
    const std::vector<TerrainLayerTextures>& maps = LayerTextures();
    // The layers the splat data was made for; types added since wait for the next layer change.
    const int32_t layers = std::min({int32_t(types.size()), m_splatLayers, int32_t(maps.size())});
    // The base layer leads and the others follow in rising order: with four layers and base 2 the
    // order is 2, 0, 1, 3. A base outside the range is left out, and then every layer is drawn by
    // its weights.
    std::vector<int32_t> order;
    if (base >= 0 && base < layers)
        order.push_back(base);
    for (int32_t layer = 0; layer < layers; ++layer)
        if (layer != base)
            order.push_back(layer);
    // Cell positions are divided by the map's cell counts rounded up to powers of two, so a map
    // 100 cells across is measured against 128.
    const float typeWidth = float(PowerOfTwoAtLeast(m_terrain.TypeCellsAcross())),
                typeHeight = float(PowerOfTwoAtLeast(m_terrain.TypeCellsDown()));
    // Width is in world units, so 0.01 turns it into metres first: a width of 102400 gives 1/1024.
    const float invWorldSize = 1.0f / (float(m_terrain.Width()) * 0.01f);
    for (size_t i = 0; i < order.size(); ++i) {
        // True only for the base layer, which needs no weights. If the base was out of range, the
        // first entry in the order is an ordinary weighted layer.
        const bool first = i == 0 && order[0] == base;
        // Either setting stops the pass after the first entry of the order, leaving the ground
        // with one layer.
        if (i > 0 && (cv::kr_TerrainIsoRender || !cv::kr_RenderTerrainSplats))
            break;
        const int32_t layer = order[i];
        const TerrainLayerTextures& layerMaps = maps[size_t(layer)];
        // Repeats a metre; a realm-textured layer's map lies once over the whole map.
        const float scaleX = (layerMaps.realmTextured ? 16.0f / float(m_terrain.PointsAcross() - 1) : layerMaps.scale) /
                             kPatchMetres;
        const float scaleY = (layerMaps.realmTextured ? 16.0f / float(m_terrain.PointsDown() - 1) : layerMaps.scale) /
                             kPatchMetres;
        const float angle = float(layerMaps.rotation) * 3.14159265f / 180.0f;
        Shader* current = nullptr;
        for (const TerrainPatchRecord& record : *m_view.records) {
            // Records of size 2 and more are blocks for the lod pass. A patch exactly at the near
            // distance is already left out.
            if (!record.IsSelected() || record.size >= 2 || (!allDistances && record.distanceSq >= m_nearDistanceSq))
                continue;
            // A layer is present in a patch where its weights are.
            float remap[4] = {0, 0, 1, 1};
            plat::GfxTexture* splat = nullptr;
            // The tile is asked for only when the layer has weights here. No tile or no texture
            // skips the patch for this layer, while the base layer passes without the test.
            if (!first && !(splat = m_splatTiles->HasWeightTile(record.x, record.y, layer)
                                        ? m_splatTiles->GetTileRect(remap, record.x, record.y, layer)
                                        : nullptr))
                continue;
            // Tested before BindLayer, so a patch without vertices costs no shader switch.
            if (!BindPatchVertices(*device, record))
                continue;
            if (!BindLayer(LightCount(record), layer, current, first))
                continue;
            Shader& shader = *current;
            SetPatchTransform(record, shader);
            if (TeShaderData* data = TerrainData(shader)) {
                // There are 16 type cells to a patch, and the added half aims at the centre of a
                // cell. For x = 3 and a width of 128 this is 48.5 / 128, about 0.379.
                SetVector(shader, data->patchInfo, (float(record.x) * 16.0f + 0.5f) / typeWidth,
                          (float(record.y) * 16.0f + 0.5f) / typeHeight, scaleX, scaleY);
                if (data->invWorldSize)
                    shader.SetFloat(data->invWorldSize, invWorldSize);
                // The patch's origin in metres goes along with the cosine and sine, which gives
                // the shader what it needs to turn the layer's texture in map space rather than
                // about each patch.
                SetVector(shader, data->angleInfo, float(record.x) * kPatchMetres, float(record.y) * kPatchMetres,
                          std::cos(angle), std::sin(angle));
                if (!first) {
                    SetTexture(shader, data->splatMap, splat);
                    SetVector(shader, data->splatRemap, remap[0], remap[1], remap[2], remap[3]);
                }
            }
            SetPatchLights(record, shader);
            Commit(shader);
            plat::GfxBuffer* list = nullptr;
            uint32_t count = 0;
            // A layer drawn from its list covers only the cells where it has weight; without one
            // (a layer over most of the patch, or a list not made yet) it covers the whole patch.
            if (!first && m_splatSlots->FindIndexSlot(record.x, record.y, layer, list, count) && list && count > 0) {
                ActivateIndices(*device, list);
                // Remembers that a list has replaced the strip's indices. The next patch drawn
                // whole must bind them again, or it would read this list as a strip.
                stripBound = false;
                device->DrawIndexedPrimitive(plat::GfxPrimitive::TriangleList, 0, 0, TerrainVb::kPatchVertices, 0,
                                             count / 3);
                continue;
            }
            if (!stripBound) {
                ActivateIndices(*device, m_stripIndices);
                stripBound = true;
            }
            DrawPatchStrip(*device);
        }
        // current lives for one layer only, so the shader has to be closed here before the
        // variable goes out of scope.
        EndShader(current);
    }
    // Lets go of the last patch's vertices. The lod draws feed stream 0 alone and would otherwise
    // run with this buffer still bound.
    device->SetStreamSource(1, nullptr, 0, 0);
}

// Picks the baked shader by shadow range, light count and view, and sets the shared parameters
// only when the shader changes. The caller must check current, which is null if the shader could
// not start; switched tells it that states tied to the shader need setting.
TerrainShaders::BakedFade TerrainRenderer::SwitchBakedShader(const TerrainPatchRecord& record, bool lod,
                                                             Shader*& current, bool& switched)
{
    const TerrainShaders::BakedFade fade =
        TerrainShaders::ComputeBakedFade(float(cv::kr_DistanceModifier), float(cv::kr_BakedBlendStart),
                                         float(cv::kr_BakedBlendEnd), m_view.reflection, lod);
    Shader* shader = TerrainShaders::GetBakedShader(lod, (record.flags & TerrainPatchRecord::kInShadowRange) != 0,
                                                    LightCount(record), m_view.shadowmap, m_view.reflection);
    switched = shader != current;
    if (switched && SwitchShader(shader, current))
        SetBakedParameters(*shader, lod, fade.a, fade.b);
    return fade;
}

// Sets what stays the same for the whole pass, so once after a switch is enough. bakedData packs
// the camera's x and y with the two fade values, from which the shader can work out the fade by
// distance.
void TerrainRenderer::SetBakedParameters(Shader& shader, bool lod, float a, float b)
{
    if (g_pShaderParams)
        shader.SetFrameParams();
    SetVector(shader, shader.GetVectorParam("SunDir"), kSunDirection[0], kSunDirection[1], kSunDirection[2], 0.0f);
    TeShaderData* data = TerrainData(shader);
    if (!data)
        return;
    SetVector(shader, data->bakedData, m_view.cameraPos[0], m_view.cameraPos[1], a, b);
    if (data->invWorldSize)
        shader.SetFloat(data->invWorldSize, 1.0f / (float(m_terrain.Width()) * 0.01f));
    SetTexture(shader, data->diffuseMap, BakedTexture());
    if (lod)
        SetTexture(shader, data->normalMap, m_owner ? m_owner->GetNormalTexture() : nullptr);
    SetTexture(shader, data->aoMap, AOTexture());
    plat::GfxTexture* noise = Texture(TextureIdOf(kNoiseTexture));
    // m_grey takes over if the noise texture is not available.
    SetTexture(shader, data->noiseMap, noise ? noise : m_grey);
}

// Draws single patches with the baked colour from the blend start outwards. Between there and the
// near distance the splat pass draws the same patches, and the baked colour is blended over them.
// A reflection takes the patches at all distances.
void TerrainRenderer::RenderBakedNearPass()
{
    if (!cv::kr_RenderTerrainBaked || !m_view.records || !BakedTexture())
        return;
    plat::GfxDevice* device = s_pDevice;
    BindPatchStreams();
    device->SetRenderState(plat::GfxRS::SrcBlend, plat::GfxBlend::SrcAlpha);
    device->SetRenderState(plat::GfxRS::DestBlend, plat::GfxBlend::InvSrcAlpha);
    Shader* current = nullptr;
    for (const TerrainPatchRecord& record : *m_view.records) {
        if (!record.IsSelected() || record.size > 1 ||
            (!m_view.reflection && record.distanceSq < m_blendStartDistanceSq))
            continue;
        bool switched = false;
        const TerrainShaders::BakedFade fade = SwitchBakedShader(record, false, current, switched);
        if (!current)
            continue;
        // The fade depends on settings and view, not on the record, so blending needs deciding
        // only when a shader starts. The first patch drawn always comes through here.
        if (switched) {
            if (!m_view.reflection) {
                // Without a near pass under it, a fading patch would leave the ground see-through.
                const bool blend = fade.blend && m_nearDistanceSq > 0.0f;
                device->SetRenderState(plat::GfxRS::AlphaBlendEnable, blend);
                device->SetRenderState(plat::GfxRS::AlphaTestEnable, blend);
                if (blend) {
                    // Drops pixels whose alpha is 16 of 255 or less, where the baked colour would
                    // hardly show over the splat layers.
                    device->SetRenderState(plat::GfxRS::AlphaFunc, plat::GfxCmp::Greater);
                    device->SetRenderState(plat::GfxRS::AlphaRef, 16);
                }
            }
        }
        SetPatchLights(record, *current);
        SetPatchTransform(record, *current);
        if (!BindPatchVertices(*device, record))
            continue;
        ActivateIndices(*device, m_stripIndices);
        Commit(*current);
        DrawPatchStrip(*device);
        ++m_bakedPatches;
    }
    EndShader(current);
    device->SetStreamSource(1, nullptr, 0, 0);
    // What follows the ground expects neither.
    device->SetRenderState(plat::GfxRS::AlphaBlendEnable, 0);
    device->SetRenderState(plat::GfxRS::AlphaTestEnable, 0);
}

// Returns a block's place in the lod vertex buffer, or -1 if its size is not 2, 4, 8 or 16. The
// counters go by size: 2 adds to slot 0 and 16 to slot 3. Counting happens on every accepted call,
// from the lod influence as well as the baked lod pass.
int32_t TerrainRenderer::CountedLodRecord(const TerrainPatchRecord& record)
{
    if (record.size < 2 || record.size > 16 || !std::has_single_bit(uint32_t(record.size)))
        return -1;
    ++m_lodBlocks[std::countr_zero(uint32_t(record.size)) - 1];
    return LodRecordIndex(record.x, record.y, record.size, m_grid.PatchColumns(), m_grid.PatchRows());
}

// Draws the blocks of two and more patches a side, whose vertices lie ready in one shared buffer.
// EnsureLodBuffers must succeed before the declaration and indices are bound.
void TerrainRenderer::RenderBakedLodPass()
{
    if (!cv::kr_RenderTerrainBaked || !m_view.records || !BakedTexture() || !EnsureLodBuffers())
        return;
    plat::GfxDevice* device = s_pDevice;
    device->SetVertexDeclaration(m_lodDecl);
    ActivateIndices(*device, m_lodIndices);
    device->SetRenderState(plat::GfxRS::SrcBlend, plat::GfxBlend::SrcAlpha);
    device->SetRenderState(plat::GfxRS::DestBlend, plat::GfxBlend::InvSrcAlpha);
    device->SetRenderState(plat::GfxRS::AlphaBlendEnable, 0);
    device->SetRenderState(plat::GfxRS::AlphaTestEnable, 0);
    // Mirrors the blend state on the device, which was just switched off, so the loop changes it
    // only when a block needs the other setting.
    bool blending = false;
    Shader* current = nullptr;
    for (const TerrainPatchRecord& record : *m_view.records) {
        if (!record.IsSelected() || record.size == 1 ||
            (!m_view.reflection && record.distanceSq < m_blendStartDistanceSq))
            continue;
        const int32_t index = CountedLodRecord(record);
        if (index < 0)
            continue;
        bool switched = false;
        SwitchBakedShader(record, true, current, switched);
        if (!current)
            continue;
        SetPatchLights(record, *current);
        // Unlike the single patches, blocks decide by their own distance: those nearer than the
        // near distance are blended, the rest are solid. Reflections and a near distance of 0
        // leave all blocks solid.
        const bool blend = !m_view.reflection && record.distanceSq < m_nearDistanceSq;
        if (blend != blending) {
            device->SetRenderState(plat::GfxRS::AlphaBlendEnable, blend);
            blending = blend;
        }
        SetPatchTransform(record, *current);
        // The stream offset selects the block, so the same index buffer serves them all: record 5
        // starts at 5 * kLodBytes.
        ActivateVertices(*device, 0, m_lodVertices, uint32_t(index) * kLodBytes, sizeof(TerrainVb::LodVertex));
        Commit(*current);
        DrawLodBlock(*device);
        ++m_bakedPatches;
    }
    EndShader(current);
    device->SetRenderState(plat::GfxRS::AlphaBlendEnable, 0);
}

// Puts the patch's own vertices, 4 bytes each, in stream 1 beside the shared grid. False means
// there are none, and the caller must skip the patch, as stream 1 still holds the previous one's.
bool TerrainRenderer::BindPatchVertices(plat::GfxDevice& device, const TerrainPatchRecord& record)
{
    plat::GfxBuffer* vertices = PatchVertices(record.x, record.y);
    if (vertices)
        ActivateVertices(device, 1, vertices, 0, 4);
    return vertices != nullptr;
}

// Colours the single patches from the passability texture. One shader serves the whole pass, so
// its texture and frame parameters are set once before the loop.
void TerrainRenderer::RenderDebugPass()
{
    if (!cv::kr_TerrainDebugDraw || !m_passability || !m_view.records)
        return;
    Shader* current = nullptr;
    if (!SwitchShader(TerrainShaders::GetDebugShader(), current))
        return;
    plat::GfxDevice* device = s_pDevice;
    BindPatchStreams();
    Shader& shader = *current;
    TeShaderData* data = TerrainData(shader);
    if (data)
        SetTexture(shader, data->diffuseMap, m_passability);
    if (g_pShaderParams)
        shader.SetFrameParams();
    for (const TerrainPatchRecord& record : *m_view.records) {
        if (!record.IsSelected() || record.size >= 2)
            continue;
        if (!BindPatchVertices(*device, record))
            continue;
        SetPatchTransform(record, shader);
        // The patch's corner as a fraction of the map, then twice the point counts: patch 8 of 32
        // columns gives 0.25.
        if (data)
            SetVector(shader, data->debugInfo, float(record.x) / float(m_grid.PatchColumns()),
                      float(record.y) / float(m_grid.PatchRows()), float(m_terrain.PointsAcross()) * 2.0f,
                      float(m_terrain.PointsDown()) * 2.0f);
        Commit(shader);
        DrawPatchStrip(*device);
    }
    EndShader(current);
    device->SetStreamSource(1, nullptr, 0, 0);
}

// Draws the single patches of the view passed in, not of m_view, so it can run for a light's view.
// The biases and the colour mask are put back at the end; the cull mode stays as the caller gave
// it.
void TerrainRenderer::RenderShadowPass(const TerrainView& view, uint32_t cullMode, float depthBias, float slopeBias)
{
    if (!cv::kr_RenderTerrain || !cv::kr_TerrainTexture || !view.records || !CreateDeviceObjects())
        return;
    Shader* current = nullptr;
    if (!SwitchShader(TerrainShaders::GetShadowShader(), current))
        return;
    Shader& shader = *current;
    if (g_pShaderParams)
        shader.SetFrameParams();
    plat::GfxDevice* device = s_pDevice;
    BindPatchStreams();
    // Render states take integers, so the floats are passed as their bit patterns. A plain
    // conversion would turn a small bias into 0.
    device->SetRenderState(plat::GfxRS::DepthBias, plat::GfxFloatBits(depthBias));
    device->SetRenderState(plat::GfxRS::SlopeScaleDepthBias, plat::GfxFloatBits(slopeBias));
    // Without its pixel shader the pass writes depth alone.
    const bool depthOnly = cv::kr_DisableShadowPixelshader != 0;
    if (depthOnly)
        device->SetRenderState(plat::GfxRS::ColorWriteEnable, 0);
    for (const TerrainPatchRecord& record : *view.records) {
        if (!record.IsSelected() || record.size >= 2)
            continue;
        if (!BindPatchVertices(*device, record))
            continue;
        SetPatchTransform(record, shader);
        Commit(shader);
        // Written after the shader's pass has begun and its changes are committed, so the caller's
        // mode is the last one set before the draw.
        device->SetRenderState(plat::GfxRS::CullMode, cullMode);
        DrawPatchStrip(*device);
    }
    device->SetRenderState(plat::GfxRS::DepthBias, 0);
    device->SetRenderState(plat::GfxRS::SlopeScaleDepthBias, 0);
    // 0xF turns writing on again for all four colour channels.
    if (depthOnly)
        device->SetRenderState(plat::GfxRS::ColorWriteEnable, 0xF);
    EndShader(current);
    device->SetStreamSource(1, nullptr, 0, 0);
}

// Does the common start of both influence passes. On null nothing is running and the caller simply
// returns; otherwise the caller owns the open shader and must close it with EndShader. scale and
// onWater are written only once the checks have passed.
Shader* TerrainRenderer::BeginInfluence(bool lod, float& scale, bool& onWater)
{
    float used = 0;
    plat::GfxTexture* grid = TerrainInfluence::GetTexture(used);
    uint8_t flag = 0;
    plat::GfxTexture* palette = TerrainInfluence::GetOverlay(flag);
    if (!cv::kr_ShowInfluenceGrid || !grid || !m_view.records || (lod && !EnsureLodBuffers()))
        return nullptr;
    // The part of the texture's side (kr.TerrainInfluenceTextureSize texels) the grid fills.
    scale = used;
    onWater = flag != 0;
    Shader* current = nullptr;
    if (!SwitchShader(TerrainShaders::GetInfluenceShader(lod), current))
        return nullptr;
    Shader& shader = *current;
    if (auto* data = dynamic_cast<InfShaderData*>(shader.GetShaderData())) {
        SetTexture(shader, data->paletteTexture, palette);
        float water = 0;
        if (onWater) {
            const float wind =
                g_pShaderParams ? std::clamp(g_pShaderParams->GetScalar(ShaderScalar::WindPower), 0.0f, 1.0f) : 0.0f;
            // Lifts the overlay above the water by 0.255 at no wind up to 0.765 at full wind, so
            // waves do not cover it. With wind 0.5 and a level of 1000 this is 0.51 + 10, or
            // 10.51.
            water = (wind * 0.2f + 0.1f) * 2.55f + float(m_owner ? m_owner->GetVisibleWaterLevel(nullptr) : 0) * 0.01f;
        }
        if (data->waterHeight)
            shader.SetFloat(data->waterHeight, water);
        SetTexture(shader, data->gridTexture, grid);
        if (plat::GfxTexture* pattern = Texture(TextureIdOf(kPatternTexture)))
            SetTexture(shader, data->patternTexture, pattern);
    }
    if (g_pShaderParams)
        shader.SetFrameParams();
    return current;
}

// Gives the patch's corner in the influence texture and the step for half a point, both shrunk to
// the part of the texture in use. Patch 8 of 32 columns with scale 0.5 starts at 0.125.
void TerrainRenderer::SetInfluenceRemap(Shader& shader, const InfShaderData* data, const TerrainPatchRecord& record,
                                        float scale)
{
    if (data)
        SetVector(shader, data->texRemap, float(record.x) / float(m_grid.PatchColumns()) * scale,
                  float(record.y) / float(m_grid.PatchRows()) * scale,
                  1.0f / (float(m_terrain.PointsAcross()) * 2.0f) * scale,
                  1.0f / (float(m_terrain.PointsDown()) * 2.0f) * scale);
}

// Lays the influence overlay over the single patches. The lod version does the same for larger
// blocks, so the two together cover the selected records without drawing one twice.
void TerrainRenderer::RenderBakedInfluence()
{
    float scale = 0;
    bool onWater = false;
    Shader* current = BeginInfluence(false, scale, onWater);
    if (!current)
        return;
    plat::GfxDevice* device = s_pDevice;
    BindPatchStreams();
    auto* data = dynamic_cast<InfShaderData*>(current->GetShaderData());
    for (const TerrainPatchRecord& record : *m_view.records) {
        if (!record.IsSelected() || record.size > 1)
            continue;
        // An overlay on water takes all selected patches; one on the ground only those that pass
        // the grid's flag test. That test takes the row before the column, and level 0 stands for
        // a single patch.
        if ((!onWater && !m_grid.TestBlockFlags(record.y, record.x, 0, true)) || !BindPatchVertices(*device, record))
            continue;
        SetPatchTransform(record, *current);
        SetInfluenceRemap(*current, data, record, scale);
        Commit(*current);
        DrawPatchStrip(*device);
    }
    EndShader(current);
    device->SetStreamSource(1, nullptr, 0, 0);
}

// Needs no lod buffer check of its own, because BeginInfluence succeeds for lod only after
// EnsureLodBuffers has.
void TerrainRenderer::RenderLodInfluence()
{
    float scale = 0;
    bool onWater = false;
    Shader* current = BeginInfluence(true, scale, onWater);
    if (!current)
        return;
    plat::GfxDevice* device = s_pDevice;
    device->SetVertexDeclaration(m_lodDecl);
    ActivateIndices(*device, m_lodIndices);
    auto* data = dynamic_cast<InfShaderData*>(current->GetShaderData());
    for (const TerrainPatchRecord& record : *m_view.records) {
        if (!record.IsSelected() || record.size == 1)
            continue;
        const int32_t index = CountedLodRecord(record);
        // The index is tested first, so the level is worked out only for valid sizes: a block of
        // size 4 is tested at level 2.
        if (index < 0 ||
            (!onWater && !m_grid.TestBlockFlags(record.y, record.x, std::countr_zero(uint32_t(record.size)), true)))
            continue;
        SetPatchTransform(record, *current);
        SetInfluenceRemap(*current, data, record, scale);
        ActivateVertices(*device, 0, m_lodVertices, uint32_t(index) * kLodBytes, sizeof(TerrainVb::LodVertex));
        Commit(*current);
        DrawLodBlock(*device);
    }
    EndShader(current);
}

// Gathers the water cells of the selected records, then draws each as a full block or as a partial
// patch. It runs its shader directly instead of through SwitchShader, so it must end the pass and
// the shader itself.
void TerrainRenderer::RenderWater()
{
    if (!cv::kr_RenderWater || !m_water || !m_water->HasIndices() || !m_view.hasWater)
        return;
    const WaterShaderOptions options = WaterShaderOptions::Current();
    if (!(options == m_waterOptions)) {
        // The held shader belongs to the old options, so it is dropped before BeginWaterShader is
        // called with the variant for the new ones.
        m_waterShader.Reset();
        m_waterOptions = options;
    }
    if (!BeginWaterShader(m_waterShader, WaterShaderVariant(options)))
        return;
    Shader& shader = *m_waterShader;
    // These values hold for all cells and are set before the pass opens. Only the transform
    // changes inside it, and that is why each cell commits.
    WaterShaderData<WaShaderData>(shader).Set(shader, WaterTimeMs(), GetWaterScene(), g_pShaderParams, m_view.camera);
    plat::GfxDevice& device = *s_pDevice;
    device.SetVertexDeclaration(m_waterDecl);
    ActivateVertices(device, 0, m_waterPositions, 0, sizeof(TerrainVb::WaterPosition));
    m_waterCells.clear();
    for (const TerrainPatchRecord& record : *m_view.records)
        if (record.IsSelected())
            CollectWaterCells(m_grid, record.x, record.y, record.size, m_waterCells);
    const int32_t columns = m_grid.PatchColumns();
    shader.BeginPass(0);
    plat::GfxBuffer* boundIndices = nullptr;
    TerrainPatchRecord place;
    for (const WaterCell& cell : m_waterCells) {
        const int32_t column = cell.column, row = cell.row, size = cell.size;
        // Each patch has kWaterPatchVertices entries of 4 bytes, and the offset moves stream 1 to
        // this cell's first one. Indices can then count from 0 for any cell.
        ActivateVertices(device, 1, m_water->Vertices(),
                         4 * TerrainVb::kWaterPatchVertices * TerrainVb::WaterPatchIndex(row, column, columns), 4);
        // place serves only to carry the position: x and y are all that SetPatchTransform reads
        // from a record.
        place.x = column;
        place.y = row;
        SetPatchTransform(place, shader);
        Commit(shader);
        plat::GfxBuffer* indices = cell.partial ? m_water->Indices() : m_waterBlockIndices;
        // Full and partial cells use different index buffers. Binding only on a change saves work
        // when cells of one kind follow each other.
        if (indices != boundIndices) {
            ActivateIndices(device, indices);
            boundIndices = indices;
        }
        if (!cell.partial) {
            // A full cell of size n draws n * n patches in one call, 32 triangles for each: size 4
            // covers 16 patches with 512 triangles.
            device.DrawIndexedPrimitive(plat::GfxPrimitive::TriangleList, 0, 0,
                                        uint32_t(size * size * TerrainVb::kWaterPatchVertices), 0,
                                        uint32_t(size * size * 32));
            continue;
        }
        // A partial cell is drawn as one patch with its own range in the shared index buffer.
        // Records lie row by row, so row 2, column 5 on a map of 32 columns is record 69. An empty
        // range draws nothing.
        const TerrainVb::WaterIndexRecord& span = m_waterRecords[size_t(row) * size_t(columns) + size_t(column)];
        if (span.count > 0)
            device.DrawIndexedPrimitive(plat::GfxPrimitive::TriangleList, 0, 0, TerrainVb::kWaterPatchVertices,
                                        span.first, span.count / 3);
    }
    shader.EndPass();
    shader.EndShader();
    // Switched off here so that separate alpha blending does not carry over into what is drawn
    // after the water.
    device.SetRenderState(plat::GfxRS::SeparateAlphaBlendEnable, 0);
}

} // namespace KR

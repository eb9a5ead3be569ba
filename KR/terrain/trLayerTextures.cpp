// The terrain layers' maps: taken from the terrain types through the dynamic texture manager, and
// sized each frame by how near the camera the ground showing them lies, so that the ground keeps
// within the video-memory budget like every other textured surface.
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/terrain/trSplatTiles.h"
#include "KR/terrain/trTerrain.h"
#include "KSL/fs/fsGlobal.h"
#include "KR/terrain/trTerrainRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>

namespace KR {

namespace {

// Every terrain renderer's held ids; the statistics report it.
std::atomic<int> s_loadedLayerTextures{0};

TextureId ManagedId(const std::string& name)
{
    if (name.empty() || !g_pTextureManager)
        return kNoTexture;
    const TextureId id = g_pTextureManager->GetTextureId(TextureLoadMode::Dynamic, name.c_str());
    if (id != kNoTexture)
        ++s_loadedLayerTextures;
    return id;
}

} // namespace

TextureId RealmMapId(const std::string& folder, const char* file)
{
    return g_pTextureManager ? g_pTextureManager->GetTextureId(TextureLoadMode::Static, (folder + file).c_str())
                             : kNoTexture;
}

int TerrainRenderer::LoadedLayerTextures()
{
    return s_loadedLayerTextures.load();
}

void TerrainRenderer::ReleaseLayerTextures(bool unload)
{
    for (TerrainLayerTextures& layer : m_layerTextures)
        for (TextureId* id : {&layer.diffuse, &layer.normal, &layer.gloss, &layer.env})
            if (*id != kNoTexture) {
                --s_loadedLayerTextures;
                // The environment map is shared with other surfaces; the layer's own maps are not.
                if (unload && id != &layer.env && g_pTextureManager)
                    g_pTextureManager->ReleaseTexture(*id);
                *id = kNoTexture;
            }
    m_layerTextures.clear();
    if (!unload)
        return;
    for (TextureId& id : m_realmMaps) {
        if (id != kNoTexture && g_pTextureManager)
            g_pTextureManager->ReleaseTexture(id);
        id = kNoTexture;
    }
    m_realmMapsTaken = false;
}

TerrainLayerTextures TerrainRenderer::DrawnMaps(int32_t layer)
{
    TerrainLayerTextures maps = LayerTextures()[size_t(layer)];
    if (!maps.realmTextured)
        return maps;
    if (!m_realmMapsTaken) {
        m_realmMapsTaken = true;
        const std::string folder = m_owner ? m_owner->RealmFolder() : std::string();
        // The colour map is the realm's to give; it may go without the normal and gloss maps.
        for (size_t i = 0; i < std::size(m_realmMaps); ++i)
            if (i == 0 || KSL::FS::Exists((folder + kRealmLayerMaps[i]).c_str()))
                m_realmMaps[i] = RealmMapId(folder, kRealmLayerMaps[i]);
    }
    maps.diffuse = m_realmMaps[0];
    maps.normal = m_realmMaps[1];
    maps.gloss = m_realmMaps[2];
    return maps;
}

const std::vector<TerrainLayerTextures>& TerrainRenderer::LayerTextures()
{
    if (!m_layersDirty)
        return m_layerTextures;
    m_layersDirty = false;
    ReleaseLayerTextures(false);
    const auto& types = KGE::g_TerrainTypes.types;
    m_layerTextures.assign(types.size(), TerrainLayerTextures());
    for (size_t i = 0; i < types.size(); ++i) {
        const KGE::TerrainType& type = types[i];
        TerrainLayerTextures& layer = m_layerTextures[i];
        layer.diffuse = ManagedId(type.diffuse);
        layer.normal = ManagedId(type.normal);
        layer.gloss = ManagedId(type.specular);
        layer.env = ManagedId(type.envmap);
        layer.scale = std::clamp(type.tiles, 0.0f, 40.0f);
        layer.rotation = std::clamp(type.angle, 0, 360);
        layer.realmTextured = type.preDrawn;
        // ARGB bytes.
        layer.specular[0] = float((type.specularColor >> 16) & 0xFF) / 255.0f;
        layer.specular[1] = float((type.specularColor >> 8) & 0xFF) / 255.0f;
        layer.specular[2] = float(type.specularColor & 0xFF) / 255.0f;
        layer.specular[3] = float(type.specularColor >> 24) / 255.0f;
    }
    return m_layerTextures;
}

void TerrainRenderer::RequestLayerTexturePriorities(float targetWidth)
{
    if (!g_pTextureManager || !g_pTextureManager->IsDtmEnabled() || !m_view.records)
        return;
    const std::vector<TerrainLayerTextures>& layers = LayerTextures();
    const int32_t base = m_terrain.LockedBaseLayer();
    const float limit = float(int(cv::kr_TerrainTexturePriority));
    const auto& types = KGE::g_TerrainTypes.types;
    for (const TerrainPatchRecord& record : *m_view.records) {
        if (record.distanceSq > m_nearDistanceSq)
            continue;
        const float distance = std::max(std::sqrt(record.distanceSq), 1.0f);
        for (size_t i = 0; i < layers.size() && i < types.size(); ++i) {
            const TerrainLayerTextures& layer = layers[i];
            const int32_t index = int32_t(i);
            // The weight tiles are the render thread's own record of where a layer lies.
            const bool present =
                index == base || (m_splatTiles && index < m_splatLayers &&
                                  m_splatTiles->HasWeightTile(record.x, record.y, index));
            if (!present || layer.realmTextured || layer.scale <= 0.0f)
                continue;
            // Half the texels a repeat of the layer spreads over a patch, seen from this far.
            const float half = std::sqrt(3200.0f / layer.scale) * 0.5f;
            const float wanted = std::min(half / distance * targetWidth, limit);
            g_pTextureManager->RequestTexturePriority(layer.diffuse, wanted);
            if (types[i].normalMapImportance >= int(cv::kr_TerrainNormalmapImportance))
                g_pTextureManager->RequestTexturePriority(layer.normal, wanted * 0.75f);
            if (types[i].specularMapImportance >= int(cv::kr_TerrainSpecularmapImportance))
                g_pTextureManager->RequestTexturePriority(layer.gloss, wanted * 0.5f);
        }
    }
}

} // namespace KR

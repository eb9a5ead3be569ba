/*
 * Paints the terrain's layered ground textures into one map-wide DXT1 texture. The constructor
 * creates the device objects and tries a stored bake; without one the whole map is baked by the
 * first update. UpdateBakedRect cuts the changed area into tiles, draws each into a small render
 * target patch by patch, and copies the pixels back into the 5-6-5 levels of m_texels. Mips are
 * rebuilt next, and Compress then encodes the touched blocks into m_texture, so m_texels is the
 * master copy and m_texture follows it. The skip and whole-map flags decide what an update does
 * with its rectangle.
 */
#include "KR/terrain/trBakedTerrain.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTarget.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/textures/krTextureFiles.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/terrain/trSplatTiles.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsGlobal.h"
#include "platform/fx/fxEffect.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/image/imgFile.h"
#include "platform/image/imgPixels.h"
#include "platform/image/imgTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace KR {

namespace {

constexpr const char* kBakeEffect = "shaders/KR/TerrainBake.fx";
constexpr uint32_t kClearColour = 0xff00ffff;

// The layout must match the Short2 element declared in the constructor, because DrawPrimitiveUP
// strides through the array by sizeof(QuadVertex).
struct QuadVertex {
    int16_t x, y;
};
// Corners run around the edge of the square, as the two-triangle fan in BakeBakedPatch needs;
// swapping two of them would fold the quad.
constexpr QuadVertex kUnitQuad[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

// A null handle is skipped, so an effect lacking one of the parameters still draws with the rest.
void SetVector(Shader& shader, Shader::Handle handle, const float v[4])
{
    if (handle && shader.GetEffect())
        shader.GetEffect()->SetVector(handle, v);
}

float Fraction(float v)
{
    return v - std::floor(v);
}

} // namespace

void BakingShaderData::BindParameters(Shader& shader)
{
    diffuseMap = shader.GetTextureParam("DiffuseMap");
    splatMap = shader.GetTextureParam("SplatMap");
    patchMapping = shader.GetVectorParam("PatchMapping");
    splatMapping = shader.GetVectorParam("SplatMapping");
    diffTransX = shader.GetVectorParam("DiffTransX");
    diffTransY = shader.GetVectorParam("DiffTransY");
}

// m_texels is built before the body runs, so it exists even when there is no device and the body
// returns at once.
BakedTerrain::BakedTerrain(KGE::Terrain& map, int32_t width, int32_t height, const std::string& realmFolder)
    : m_map(map), m_texels(width, height)
{
    if (!s_pDevice)
        return;
    RenderTargetDesc desc;
    desc.width = desc.height = kTileSize;
    // The same 5-6-5 layout as the texels in m_texels, which lets UpdateBakedRect copy rows
    // without converting them.
    desc.colourFormat = plat::GfxFormat::R5G6B5;
    desc.depthKind = DepthKind::None;
    desc.name = KSL::StrID("baked");
    m_target = std::make_unique<RenderTarget>(desc);
    if (!m_target->created) {
        // Dropping a target that was not created leaves one test, a null m_target, for the rest of
        // the class.
        m_target.reset();
        g_bResourceFailure = true;
    }
    // This has to come before the stored bake is loaded, since loading ends in Compress, which
    // writes to m_texture. A level count of 0 asks for the full mip chain.
    if (plat::GfxFailed(s_pDevice->CreateTexture(uint32_t(width), uint32_t(height), 0, 0, plat::GfxFormat::DXT1,
                                                 plat::GfxPool::Managed, &m_texture)))
        m_texture = nullptr;
    // Grids resampled while loading no longer match a stored bake; a realm without one is baked at
    // the first update. A loaded bake is current: neither the next update nor the first whole-map
    // bake redo it.
    if (!map.resampled && !realmFolder.empty() && KSL::FS::Exists((realmFolder + "baked.dds").c_str()) &&
        LoadBakedTexture(realmFolder.c_str()) == nullptr) {
        m_skipNextUpdate = true;
        m_wholeMapPending = false;
    }
    const plat::GfxVertexElement elements[] = {
        {0, 0, plat::GfxDeclType::Short2, 0, plat::GfxDeclUsage::Position, 0},
        plat::GfxDeclEnd,
    };
    if (plat::GfxFailed(s_pDevice->CreateVertexDeclaration(elements, &m_declaration)))
        m_declaration = nullptr;
    if (g_pShaderCache) {
        g_pShaderCache->GetDefaultShader(m_shader, kBakeEffect);
        // The shader comes from a cache and may already carry this data, so a new one is attached
        // only when the cast finds none.
        if (m_shader && !dynamic_cast<BakingShaderData*>(m_shader->GetShaderData()))
            m_shader->SetShaderData(new BakingShaderData);
    }
    // One id is pushed for each terrain type, kNoTexture included, so that a layer number indexes
    // m_layerIds directly. All pre-drawn types share the realm's first layer map.
    if (g_pTextureManager)
        for (size_t layer = 0; layer < KGE::g_TerrainTypes.Count(); ++layer) {
            const KGE::TerrainType& type = KGE::g_TerrainTypes.RecordAt(layer);
            if (type.preDrawn)
                m_layerIds.push_back(RealmMapId(realmFolder, kRealmLayerMaps[0]));
            else
                m_layerIds.push_back(type.diffuse.empty() ? kNoTexture
                                                          : g_pTextureManager->GetTextureId(TextureLoadMode::Dynamic,
                                                                                            type.diffuse.c_str()));
        }
}

BakedTerrain::~BakedTerrain()
{
    m_target.reset();
    if (m_texture)
        m_texture->Release();
    if (m_declaration)
        m_declaration->Release();
    m_shader.Reset();
}

// Returns null on success and an error text otherwise. Reading and decoding finish before level 0
// is touched, so each failure return leaves the texels unchanged.
const char* BakedTerrain::LoadBakedTexture(const char* folder)
{
    // The name is appended without a separator, so the folder must already end in one.
    const std::string path = std::string(folder ? folder : "") + "baked.dds";
    std::vector<uint8_t> bytes;
    if (const char* error = ReadWholeTextureFile(path.c_str(), bytes))
        return error;
    plat::Image image;
    std::string reason;
    // A file that cannot be read leaves the levels as they were and says so, so that the whole map
    // is baked rather than a picture of nothing shown.
    if (!plat::LoadImageFromMemory(bytes.data(), bytes.size(), &image, nullptr, &reason)) {
        KSL_PRINTF(KSL::g_catDebug, "failed to load baked terrain texture!\n");
        return KSL::Debug::SetThreadError(KSL::Error::InvalidFormat, reason.c_str());
    }
    std::vector<float> rgba;
    if (!m_texels.LevelCount() ||
        !plat::DecodeSurface(image.Format(), image.Bits(0, 0), image.Pitch(0), image.Width(), image.Height(), &rgba)) {
        KSL_PRINTF(KSL::g_catDebug, "failed to load baked terrain texture!\n");
        return KSL::Debug::SetThreadError(KSL::Error::InvalidFormat, path.c_str());
    }
    // Level 0 takes the picture texel for texel, without scaling: texels the picture does not
    // cover are black.
    std::vector<uint16_t>& level = m_texels.Level(0);
    const uint32_t width = uint32_t(m_texels.Width()), height = uint32_t(m_texels.Height());
    std::fill(level.begin(), level.end(), uint16_t(0));
    // Scales 0..1 to the full range of the given bit count, rounding to nearest: with 5 bits 1.0
    // becomes 31, with 6 bits 0.5 becomes 32. Clamping first keeps a channel from spilling into
    // its neighbour when packed.
    const auto channel = [](float v, int bits) {
        return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * float((1 << bits) - 1)));
    };
    for (uint32_t y = 0; y < std::min(height, image.Height()); ++y)
        for (uint32_t x = 0; x < std::min(width, image.Width()); ++x) {
            const float* p = &rgba[(size_t(y) * image.Width() + x) * 4];
            level[size_t(y) * width + x] = uint16_t(channel(p[0], 5) << 11 | channel(p[1], 6) << 5 | channel(p[2], 5));
        }
    const BakedTexelRect whole{0, 0, m_texels.Width(), m_texels.Height()};
    m_texels.RebuildMips(whole);
    Compress(whole);
    return nullptr;
}

// Rebakes the part of the map under rect, given in world units. The splat tiles are only borrowed:
// m_splats is set for the duration of the call and cleared after the last tile.
void BakedTerrain::UpdateBakedRect(const KSL::Box& rect, SplatTiles* splats)
{
    // The flag is used up by one call, and that call's rectangle is dropped whatever it covers.
    if (m_skipNextUpdate) {
        m_skipNextUpdate = false;
        return;
    }
    KSL::Box area = rect;
    // Tested before the empty-rectangle check, so even an empty rect starts the pending whole-map
    // bake.
    if (m_wholeMapPending) {
        m_wholeMapPending = false;
        area = KSL::Box(KSL::Point(0, 0), KSL::Point(m_map.Width(), m_map.Height()));
    } else if (rect.min.x == rect.max.x && rect.min.y == rect.max.y && rect.min.z == rect.max.z) {
        return;
    }
    const BakedTexelRect texels =
        m_texels.ToTexels(area.min.x, area.min.y, area.max.x, area.max.y, m_map.Width(), m_map.Height());
    if (texels.x0 >= texels.x1 || texels.y0 >= texels.y1 || !m_target || !s_pDevice || !m_texels.LevelCount())
        return;
    m_splats = splats;
    plat::GfxDevice* device = s_pDevice;
    plat::GfxSurface *oldTarget = nullptr, *oldDepth = nullptr;
    // The getters hand out references, which are released at the end once the old surfaces are
    // bound again.
    device->GetRenderTarget(0, &oldTarget);
    device->GetDepthStencilSurface(&oldDepth);
    plat::GfxViewport oldViewport;
    device->GetViewport(&oldViewport);
    m_target->Bind();
    device->SetDepthStencilSurface(nullptr);
    device->SetViewport({0, 0, uint32_t(kTileSize), uint32_t(kTileSize), 0.0f, 1.0f});

    // The 64-bit sizes keep products such as tx * worldX from overflowing on large maps.
    const int64_t worldX = m_map.Width(), worldY = m_map.Height(), w = m_texels.Width(), h = m_texels.Height();
    std::vector<uint16_t>& level = m_texels.Level(0);
    for (int32_t ty = texels.y0; ty < texels.y1; ty += kTileSize)
        for (int32_t tx = texels.x0; tx < texels.x1; tx += kTileSize) {
            // Tiles at the right and bottom edges may be partial. If kTileSize were 256, a rect
            // 600 texels wide would be cut into 256, 256 and 88.
            const int32_t across = std::min(kTileSize, texels.x1 - tx), down = std::min(kTileSize, texels.y1 - ty);
            // Converts texels back to world units: with 1024 texels over 2048 units, a tile
            // starting at texel 256 starts at unit 512.
            const KSL::Box tile(KSL::Point(int32_t(tx * worldX / w), int32_t(ty * worldY / h)),
                                KSL::Point(int32_t((tx + across) * worldX / w), int32_t((ty + down) * worldY / h)));
            BakeTile(tile);
            plat::Image image;
            const plat::GfxRect read{0, 0, across, down};
            plat::GfxSurface* surface =
                m_target->colourTexture ? m_target->colourTexture->Level(0, 0) : m_target->colourSurface;
            // A tile that cannot be read back, or comes back in another format, keeps its previous
            // texels, and the loop goes on with the next one.
            if (!surface || plat::GfxFailed(plat::SurfaceToImage(*surface, &read, &image)) ||
                image.Format() != plat::GfxFormat::R5G6B5)
                continue;
            // Copied row by row because the image's pitch and the width of level 0 differ; each
            // texel is two bytes.
            for (int32_t row = 0; row < down; ++row)
                std::memcpy(&level[size_t(ty + row) * size_t(w) + size_t(tx)],
                            image.Bits(0, 0) + size_t(row) * image.Pitch(0), size_t(across) * 2);
        }
    m_splats = nullptr;
    m_target->contentValid = true;
    // The order matters: mips are derived from the new level 0, and Compress reads every level.
    m_texels.RebuildMips(texels);
    Compress(texels);
    device->SetRenderTarget(0, oldTarget);
    device->SetDepthStencilSurface(oldDepth);
    device->SetViewport(oldViewport);
    if (oldTarget)
        oldTarget->Release();
    if (oldDepth)
        oldDepth->Release();
}

// Relies on the caller having checked s_pDevice. When it returns true the shader is open, and
// BakeTile must close it with EndShader.
bool BakedTerrain::BeginBake()
{
    if (!m_shader || !m_shader->GetEffect() || !m_declaration)
        return false;
    s_pDevice->SetVertexDeclaration(m_declaration);
    return !plat::GfxFailed(m_shader->BeginShader());
}

// Draws each patch that touches the tile, which is in world units. The tile's top left corner maps
// to the top left of the target.
void BakedTerrain::BakeTile(const KSL::Box& tile)
{
    plat::GfxDevice* device = s_pDevice;
    device->Clear(0, nullptr, plat::GfxClear::Target, kClearColour, 1.0f, 0);
    if (!BeginBake())
        return;
    // A grid has one more point than it has cells, hence the subtraction before dividing into
    // patches.
    const int32_t pa = m_map.PointsAcross() > 1 ? (m_map.PointsAcross() - 1) / TerrainPatchGrid::kPatchCells : 1;
    const int32_t pd = m_map.PointsDown() > 1 ? (m_map.PointsDown() - 1) / TerrainPatchGrid::kPatchCells : 1;
    const float w = float(m_texels.Width()), h = float(m_texels.Height());
    const float tx = float(tile.min.x) * float(pa) / float(m_map.Width());
    const float ty = float(tile.min.y) * float(pd) / float(m_map.Height());
    // World units covered by one patch, used to turn world positions into patch numbers.
    const int32_t g = std::max(m_map.Width() / pa, 1);
    // Size of one patch in clip space, where the target spans 2 units. A patch covering a quarter
    // of the target gets 0.5. The vertical size is negative because clip space points up while
    // rows run down.
    const float xs = 2.0f * w / float(kTileSize) / float(pa);
    const float ys = -2.0f * h / float(kTileSize) / float(pd);
    // A tile may begin inside a patch, so the first patch starts outside the target by the part
    // already passed. With tx 2.25 and xs 0.5, the first column is shifted left by 0.125.
    float mapping[4] = {0, 1.0f + 1.0f / 256.0f + Fraction(ty) * std::fabs(ys), xs, ys};
    // The tile's maximum is exclusive. With 32 units per patch and a maximum of 64, (64 - 1) / 32
    // gives 1, so patch 2 is not drawn.
    for (int32_t row = tile.min.y / g; row <= (tile.max.y - 1) / g; ++row, mapping[1] += ys) {
        mapping[0] = -1.0f - 1.0f / 256.0f - Fraction(tx) * xs;
        for (int32_t column = tile.min.x / g; column <= (tile.max.x - 1) / g; ++column, mapping[0] += xs)
            BakeBakedPatch(column, row, mapping);
    }
    m_shader->EndShader();
    m_target->Resolve();
}

plat::GfxTexture* BakedTerrain::LayerTexture(int32_t layer) const
{
    // A negative layer turns into a huge size_t and fails the same bounds test as one past the
    // end.
    if (!g_pTextureManager || size_t(layer) >= m_layerIds.size() || m_layerIds[size_t(layer)] == kNoTexture)
        return nullptr;
    return g_pTextureManager->GetTexture(m_layerIds[size_t(layer)]);
}

// Draws the base layer in pass 0, then each other layer that has weights here in pass 1, in
// ascending order. The shader must already have been begun by BeginBake.
void BakedTerrain::BakeBakedPatch(int32_t x, int32_t y, const float patchMapping[4])
{
    auto* data = m_shader ? dynamic_cast<BakingShaderData*>(m_shader->GetShaderData()) : nullptr;
    if (!data)
        return;
    Shader& shader = *m_shader;
    SetVector(shader, data->patchMapping, patchMapping);
    const int32_t base = m_map.LockedBaseLayer();
    const int32_t layers = int32_t(KGE::g_TerrainTypes.Count());
    const auto draw = [&](int32_t layer) {
        const KGE::TerrainType& type = KGE::g_TerrainTypes.RecordAt(size_t(layer));
        // A realm-textured layer's map lies once over the whole map.
        const float tiles = std::clamp(type.tiles, 0.0f, 40.0f);
        // For a pre-drawn type on a map 257 points across, each patch advances 16/257, about
        // 0.062, so sixteen patches add up to just under one repeat.
        const float sx = type.preDrawn ? 16.0f / float(m_map.PointsAcross()) : tiles;
        const float sy = type.preDrawn ? 16.0f / float(m_map.PointsDown()) : tiles;
        const float angle = float(std::clamp(type.angle, 0, 360)) * 3.14159265f / 180.0f;
        // The first two entries rotate and scale, the last offsets by patch. With 4 tiles, angle 0
        // and x = 3 this is {4, 0, 0, 12}, so patch 3 continues where patch 2 ended and no seam
        // shows.
        const float transX[4] = {std::cos(angle) * sx, -std::sin(angle) * sx, 0, sx * float(x)};
        const float transY[4] = {std::sin(angle) * sy, std::cos(angle) * sy, 0, sy * float(y)};
        SetVector(shader, data->diffTransX, transX);
        SetVector(shader, data->diffTransY, transY);
        if (data->diffuseMap)
            shader.SetTexture(data->diffuseMap, LayerTexture(layer));
        // The parameters are changed inside an open pass, so they reach the device only once
        // committed; without this the quad would use the previous layer's values.
        if (plat::GfxFailed(shader.CommitChanges()))
            LogError(0, "Shader::CommitChanges() failed");
        s_pDevice->DrawPrimitiveUP(plat::GfxPrimitive::TriangleFan, 2, kUnitQuad, sizeof(QuadVertex));
    };
    shader.BeginPass(0);
    if (base >= 0 && base < layers)
        draw(base);
    shader.EndPass();
    // Without a second pass or splat weights, the base layer alone makes up the patch.
    if (shader.GetPassCount() < 2 || !m_splats)
        return;
    shader.BeginPass(1);
    for (int32_t layer = 0; layer < layers; ++layer) {
        // The base layer already covers the whole patch, and a layer without a weight tile here
        // has nothing to add.
        if (layer == base || !m_splats->HasWeightTile(x, y, layer))
            continue;
        float splatRect[4];
        plat::GfxTexture* splat = m_splats->GetTileRect(splatRect, x, y, layer);
        if (data->splatMap)
            shader.SetTexture(data->splatMap, splat);
        SetVector(shader, data->splatMapping, splatRect);
        draw(layer);
    }
    shader.EndPass();
}

// Also true when there is no target, or when its content is marked invalid.
bool BakedTerrain::HasPendingBake() const
{
    return m_wholeMapPending || !m_target || !m_target->contentValid;
}

// Reports a loss once: it marks the content valid again as it returns true, so the caller must act
// on that answer. HasPendingBake stops reporting the loss from then on too. With no target it
// returns true on each call.
bool BakedTerrain::IsBakedTargetLost()
{
    if (!m_target)
        return true;
    if (m_target->contentValid)
        return false;
    m_target->contentValid = true;
    return true;
}

// Encodes the area under rect at each mip level. A level that fails to encode or lock is skipped
// and the others still go ahead.
void BakedTerrain::Compress(const BakedTexelRect& rect)
{
    if (!m_texture)
        return;
    std::vector<uint8_t> rgba, blocks;
    for (int level = 0; level < m_texels.LevelCount(); ++level) {
        // The sizes below are divided by 4, so this rectangle has to cover whole 4x4 blocks.
        const BakedTexelRect r = m_texels.BlockRect(rect, level);
        const int32_t across = r.x1 - r.x0, down = r.y1 - r.y0;
        if (across <= 0 || down <= 0)
            continue;
        const std::vector<uint16_t>& texels = m_texels.Level(level);
        const size_t width = size_t(m_texels.LevelWidth(level));
        rgba.resize(size_t(across) * size_t(down) * 4);
        for (int32_t y = 0; y < down; ++y)
            for (int32_t x = 0; x < across; ++x) {
                const uint16_t t = texels[size_t(r.y0 + y) * width + size_t(r.x0 + x)];
                uint8_t* p = &rgba[(size_t(y) * size_t(across) + size_t(x)) * 4];
                const uint32_t red = t >> 11, green = (t >> 5) & 0x3f, blue = t & 0x1f;
                // Repeating the top bits in the low ones stretches each channel to the full byte:
                // red 31 becomes 248 | 7 = 255, and 0 stays 0.
                p[0] = uint8_t(red << 3 | red >> 2);
                p[1] = uint8_t(green << 2 | green >> 4);
                p[2] = uint8_t(blue << 3 | blue >> 2);
                p[3] = 255;
            }
        // A DXT1 block holds 4x4 texels in 8 bytes, so a 64 by 32 area takes 16 * 8 * 8 = 1024
        // bytes.
        blocks.resize(size_t(across / 4) * size_t(down / 4) * 8);
        if (!plat::EncodeBlocks(plat::GfxFormat::DXT1, rgba.data(), uint32_t(across), uint32_t(down), blocks.data(),
                                true))
            continue;
        const plat::GfxRect area{r.x0, r.y0, r.x1, r.y1};
        plat::GfxLockedRect locked;
        if (plat::GfxFailed(m_texture->LockRect(uint32_t(level), &locked, &area, 0)))
            continue;
        const size_t rowBytes = size_t(across / 4) * 8;
        // One step here is a row of blocks, four texel rows high. The locked pitch spans the whole
        // level, while the encoded rows are packed tightly.
        for (int32_t row = 0; row < down / 4; ++row)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(row) * size_t(locked.pitch),
                        blocks.data() + size_t(row) * rowBytes, rowBytes);
        m_texture->UnlockRect(uint32_t(level));
    }
}

} // namespace KR

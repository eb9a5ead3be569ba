/*
 * Keeps everything the renderer derives from the map terrain in step with it, and passes the
 * frame's terrain work on to the patch grid, renderer, grass and bake. The constructor builds
 * these helpers only for a map of a supported size; otherwise they stay null and the methods that
 * use them do nothing or return an empty result. Once per frame ApplyTerrainChanges takes the game
 * lock and ApplyMapChanges turns the map's dirty rectangles into updates. CollectVisible fills a
 * view's patch records, from which the water level for reflections is chosen. The minimap target
 * is static and outlives a single terrain.
 */
#include "KR/terrain/trTerrain.h"

#include "KGE/map/realms/geRealm.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/luaTerrain.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krImageWrite.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/textures/krTextureFiles.h"
#include "KR/terrain/trBakedTerrain.h"
#include "KR/terrain/trGrassClasses.h"
#include "KR/terrain/trGrassRenderer.h"
#include "KR/terrain/trHorizonBuffer.h"
#include "KR/terrain/trObjectVisitor.h"
#include "KR/terrain/trTerrainAO.h"
#include "KR/terrain/trTerrainInfluence.h"
#include "KR/terrain/trTerrainNormalTexture.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KR/terrain/trWaterShaderData.h"
#include "KR/terrain/trTerrainRendering.h"
#include "KR/terrain/trTerrainVars.h"
#include "KR/world/renderobjects/krRenderObjGC.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crSystem.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/math/crBox.h"
#include "platform/image/imgFile.h"

#include <algorithm>
#include <atomic>

namespace KR {

namespace {

// May be null; UpdateBoundObjects then collects the visible objects but does not visit the view's
// cells.
IObjectVisitor* s_visitor = nullptr;

constexpr int kMinimapSize = 256;
// Whole-map redraws of the minimap and of the baked terrain come at most this often (ms), and one
// never within kWholeMapApartMs of the other.
constexpr uint32_t kWholeMapRefreshMs = 1000;
constexpr uint32_t kWholeMapApartMs = 500;
constexpr int32_t kBakedSize = 2048;
// How long a frame waits for the game lock before it leaves the terrain's changes to a later frame.
constexpr uint32_t kChangesWaitMs = 10;

std::unique_ptr<RenderTarget> s_minimapTarget;
// Belongs to the pair of target and terrain: a new target and a new terrain both reset it, and
// ApplyMapChanges sets it when it schedules a whole redraw.
bool s_minimapDrawn = false;
std::atomic<uint32_t> s_terrainsMade{0};

// Without a target nothing counts as lost, so a terrain shown before CreateMinimap does not ask
// for redraws on this account.
bool MinimapTargetLost()
{
    return s_minimapTarget && (!s_minimapDrawn || !s_minimapTarget->contentValid);
}

// World (metres) to the minimap target's clip space: map column 0 at the right, row 0 at the
// bottom, higher ground nearer.
void MinimapProjection(float widthMetres, float heightMetres, float out[16])
{
    // Laid out for row vectors, with the translation in elements 12 to 14. For x, 0 lands at 1 and
    // the full width at -2 + 1 = -1; for y, 0 lands at -1 and the full height at 1. Depth is 0.5 -
    // z / 2000, so a height of 100 m gives 0.45 and heights from -1000 to 1000 m fit the range.
    std::fill(out, out + 16, 0.0f);
    out[0] = -2.0f / widthMetres;
    out[5] = 2.0f / heightMetres;
    out[10] = -1.0f / 2000.0f;
    out[12] = 1.0f;
    out[13] = -1.0f;
    out[14] = 0.5f;
    out[15] = 1.0f;
}

void Grow(KSL::Box& into, const KSL::Box& box)
{
    // An empty box is replaced, not merged, so that its own corner coordinates cannot stretch the
    // result.
    if (into.IsEmpty())
        into = box;
    else
        into.AddBox(box);
}

// The engine keeps one terrain at a time; the collector's releases leave its patch cells.
Terrain* s_cellsOwner = nullptr;

// Runs as the release observer of RenderObjGC, so that the patch cells hold no pointer to an
// object that has been released.
void ForgetReleasedObject(IRenderObj* object)
{
    if (s_cellsOwner)
        s_cellsOwner->RemoveObject(object);
}

} // namespace

void SetObjectVisitor(IObjectVisitor* visitor)
{
    s_visitor = visitor;
}

IObjectVisitor* GetObjectVisitor()
{
    return s_visitor;
}


// The device argument is not used; textures are made on s_pDevice. An early return leaves the grid
// and everything after it null and the change counter at 0, which no drawn terrain has, since the
// first one gets 1.
Terrain::Terrain(void* first, void* terrain, plat::GfxDevice*) : m_first(first), m_terrain(terrain)
{
    RenderTrace::Step("Terrain::Create");
    auto* map = static_cast<KGE::Terrain*>(terrain);
    // A patch of n cells needs n + 1 points along each side, so a map must hold at least one whole
    // patch both ways.
    if (!map || !TerrainPatchGrid::IsSizeSupported(map->PointsAcross(), map->PointsDown()) ||
        map->PointsAcross() < TerrainPatchGrid::kPatchCells + 1 ||
        map->PointsDown() < TerrainPatchGrid::kPatchCells + 1)
        return;
    m_changeCounter = ++s_terrainsMade;
    if (const KGE::Realm* realm = KGE::TerrainRealm())
        m_realmFolder = realm->GetName();
    m_grid = std::make_unique<TerrainPatchGrid>(*map);
    m_renderer = std::make_unique<TerrainRenderer>(*map, *m_grid, this);
    // Sized before UpdateWaterLevels, which writes into it by patch index, and after the grid,
    // which gives the patch counts.
    m_patchWaterLevels.assign(size_t(m_grid->PatchColumns()) * size_t(m_grid->PatchRows()), 0);
    UpdateWaterLevels(KSL::Box(KSL::Point(0, 0), KSL::Point(map->Width(), map->Height())));
    m_renderer->ApplyLayerChanges();
    // The layers were applied just above, so the first ApplyTerrainChanges need not do it again.
    m_layersChanged = false;
    m_normals = std::make_unique<TerrainNormalTexture>(*map);
    if (m_normals->LevelCount() && s_pDevice)
        s_pDevice->CreateTexture(m_normals->Width(), m_normals->Height(), m_normals->LevelCount(), 0,
                                 plat::GfxFormat::A1R5G5B5, plat::GfxPool::Managed, &m_normalTexture);
    m_grass = std::make_unique<GrassRenderer>(*map, *m_grid, LoadGrassClasses());
    m_baked = std::make_unique<BakedTerrain>(*map, kBakedSize, kBakedSize, m_realmFolder);
    // Failure here is only logged: m_aoMissing stays set, GetAOTexture returns null and the
    // terrain is built all the same.
    if (!m_realmFolder.empty() && KSL::FS::Exists((m_realmFolder + "ao.dds").c_str()))
        if (const char* error = LoadAO(m_realmFolder.c_str()))
            KSL_PRINTF(KSL::g_catDebug, "Terrain: ambient occlusion not loaded: %s", error);
    // An existing minimap target still shows the previous terrain. Clearing the flag makes
    // MinimapTargetLost true, so the first ApplyMapChanges redraws the whole map without waiting
    // for the refresh interval.
    s_minimapDrawn = false;
    TerrainRendering::SetCurrent(this);
    s_cellsOwner = this;
    RenderObjGC::SetReleaseObserver(&ForgetReleasedObject);
    m_stats = std::make_unique<Stats>();
}

Terrain::~Terrain()
{
    RenderTrace::Step("Terrain::Release");
    // Another terrain may have become the owner in the meantime, and its observer must then stay.
    // The observer is dropped before the members are destroyed, so releases during their
    // destruction no longer reach this object's grid.
    if (s_cellsOwner == this) {
        s_cellsOwner = nullptr;
        RenderObjGC::SetReleaseObserver(nullptr);
    }
    TerrainRendering::ClearCurrent(this);
    if (m_normalTexture)
        m_normalTexture->Release();
    if (m_aoTexture)
        m_aoTexture->Release();
}

void Terrain::CreateMinimap()
{
    RenderTrace::Step("Terrain::CreateMinimap");
    TerrainRenderer::LoadWaterAnimation();
    // A second call keeps the existing target and what is drawn in it.
    if (!s_pDevice || s_minimapTarget)
        return;
    RenderTargetDesc desc;
    desc.width = desc.height = kMinimapSize;
    desc.depthKind = DepthKind::Surface;
    desc.colourFormat = plat::GfxFormat::R5G6B5;
    desc.depthFormat = plat::GfxFormat::D16;
    desc.name = KSL::StrID("terrain_minimap");
    s_minimapTarget = std::make_unique<RenderTarget>(desc);
    if (!s_minimapTarget->created) {
        s_minimapTarget.reset();
        g_bResourceFailure = true;
    }
    s_minimapDrawn = false;
}

void Terrain::ReleaseMinimap()
{
    RenderTrace::Step("Terrain::ReleaseMinimap");
    TerrainInfluence::Release();
    TerrainRenderer::ReleaseWaterAnimation();
    ReleaseWaterTextures();
    s_minimapTarget.reset();
    s_minimapDrawn = false;
}

plat::GfxTexture* Terrain::GetMinimapTexture()
{
    // A target of another kind has no texture to sample, so callers must expect null even while a
    // target exists.
    return s_minimapTarget && s_minimapTarget->kind == TargetKind::Texture ? s_minimapTarget->colourTexture : nullptr;
}

void Terrain::DrawMinimap(const KSL::Box& rect)
{
    if (!m_renderer || !s_minimapTarget || !s_pDevice)
        return;
    const auto& map = *static_cast<const KGE::Terrain*>(m_terrain);
    const int32_t columns = m_grid->PatchColumns(), rows = m_grid->PatchRows();
    const int32_t patchWidth = map.Width() / columns, patchHeight = map.Height() / rows;
    std::vector<TerrainRenderer::PatchIndex> patches;
    // Patches touched by the rectangle, whose max edge is exclusive: with patches 6400 wide, x
    // from 6400 to 12800 gives 6400 / 6400 = 1 to 12799 / 6400 = 1, one column. The clamps keep a
    // rectangle that reaches over the map's edge within the grid.
    for (int32_t y = std::max(rect.min.y / patchHeight, 0); y <= std::min((rect.max.y - 1) / patchHeight, rows - 1);
         ++y)
        for (int32_t x = std::max(rect.min.x / patchWidth, 0);
             x <= std::min((rect.max.x - 1) / patchWidth, columns - 1); ++x)
            patches.push_back({x, y});
    if (patches.empty())
        return;
    plat::GfxSurface *oldTarget = nullptr, *oldDepth = nullptr;
    // The Get calls hand out references, which are released at the end once the old surfaces are
    // bound again.
    s_pDevice->GetRenderTarget(0, &oldTarget);
    s_pDevice->GetDepthStencilSurface(&oldDepth);
    plat::GfxViewport oldViewport;
    s_pDevice->GetViewport(&oldViewport);
    s_minimapTarget->Bind();
    s_pDevice->SetViewport({0, 0, uint32_t(kMinimapSize), uint32_t(kMinimapSize), 0.0f, 1.0f});
    // Only depth is cleared. The colour of patches outside the rectangle has to survive a partial
    // redraw.
    s_pDevice->Clear(0, nullptr, plat::GfxClear::ZBuffer, 0, 1.0f, 0);
    float projection[16];
    MinimapProjection(float(map.Width()) * 0.01f, float(map.Height()) * 0.01f, projection);
    // Lit from straight above: the minimap lights the colour itself with the normal texture.
    m_renderer->DrawGroundFromAbove(projection, patches);
    // Holds after a partial redraw too, because ApplyMapChanges widens the rectangle to the whole
    // map whenever the content was lost.
    s_minimapTarget->contentValid = true;
    s_pDevice->SetRenderTarget(0, oldTarget);
    s_pDevice->SetDepthStencilSurface(oldDepth);
    s_pDevice->SetViewport(oldViewport);
    if (oldTarget)
        oldTarget->Release();
    if (oldDepth)
        oldDepth->Release();
}

void Terrain::UpdateNormalTexture(const KSL::Box& rect)
{
    if (!m_normals)
        return;
    std::lock_guard<std::mutex> lock(m_normalsLock);
    std::vector<KSL::Box> changed;
    // Done even without a device texture, since SaveNormalMapToTGA exports from these texels. It
    // fills one changed box per level, in that level's own texels.
    m_normals->Update(rect, changed);
    if (!m_normalTexture)
        return;
    for (uint32_t level = 0; level < changed.size(); ++level) {
        const KSL::Box& box = changed[level];
        if (box.min.x >= box.max.x || box.min.y >= box.max.y)
            continue;
        const plat::GfxRect area{box.min.x, box.min.y, box.max.x, box.max.y};
        plat::GfxLockedRect locked;
        if (plat::GfxFailed(m_normalTexture->LockRect(level, &locked, &area, 0)))
            continue;
        const std::vector<uint16_t>& texels = m_normals->Level(level);
        // Each level is half as wide as the one before: a width of 256 is 64 at level 2, so a box
        // starting at (8, 4) reads from 4 * 64 + 8 = 264. The locked bits begin at the box's
        // corner, which is why target rows count from box.min.y.
        const size_t width = m_normals->Width() >> level;
        for (int32_t row = box.min.y; row < box.max.y; ++row)
            std::copy_n(texels.data() + size_t(row) * width + size_t(box.min.x), size_t(box.max.x - box.min.x),
                        reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.bits) +
                                                    size_t(row - box.min.y) * size_t(locked.pitch)));
        m_normalTexture->UnlockRect(level);
    }
}

void Terrain::SaveNormalMapToTGA()
{
    if (!m_normals || !m_normals->LevelCount())
        return;
    std::vector<uint8_t> pixels;
    {
        // The lock covers only the copy of the pixels; the slow file write runs without it and
        // does not hold up UpdateNormalTexture.
        std::lock_guard<std::mutex> lock(m_normalsLock);
        pixels = m_normals->ExportPixels();
    }
    if (const char* error =
            SaveTGA(pixels.data(), "write/terrain.norm.tga", int(m_normals->Width()), int(m_normals->Height()), 32))
        KSL_PRINTF(KSL::g_catDebug, "Terrain: write/terrain.norm.tga not written: %s", error);
}

namespace {

// The realm's ambient occlusion as a DDS file: the terrain's horizons and the spots round the feet
// of the objects that darken the ground; empty when the file cannot be made.
std::vector<uint8_t> BakeAOFile(const KGE::Terrain& ground, KGE::IMap* map)
{
    uint32_t start = KSL::GetTimeMs();
    std::vector<TerrainAO::Occluder> occluders;
    std::vector<uint8_t> objects;
    // Without a map the object picture stays empty and the bake receives no occluders.
    if (map) {
        const KSL::Point size = map->GetSize();
        const KSL::Box box(KSL::Point(0, 0), KSL::Point(size.x, size.y));
        KGE::ObjectVector found;
        map->CollectBox(box, found, KGE::efVisible, KGE::efHasBillboard | KGE::efBuilding);
        for (KGE::GameObject* object : found)
            if (object->classInfo && object->classInfo->terrainOcclusionModifier) {
                // A nonzero terrainOcclusionModifier both selects the object and serves as its
                // darkening percentage. The bounding sphere gives place and radius, while the
                // height comes from the object's visual position.
                TerrainAO::Occluder occluder;
                object->GetWorldBSphere(occluder.centre, occluder.radius);
                occluder.percent = object->classInfo->terrainOcclusionModifier;
                occluder.z = object->GetVisualPos().z;
                occluders.push_back(occluder);
            }
        objects = TerrainAO::OccluderMap(occluders, box, ground, cv::kr_ObjMinAO);
        KSL_PRINTF(KSL::g_catDebug, "Billboard AO took %d ms for %d objects.\n", int(KSL::GetTimeMs() - start),
                   int(occluders.size()));
    }
    start = KSL::GetTimeMs();
    const std::vector<uint8_t> greys = TerrainAO::Bake(ground, cv::kr_MapAOContrast, cv::kr_MapMinAO, objects);
    KSL_PRINTF(KSL::g_catDebug, "AO computed in %d ms!\n", int(KSL::GetTimeMs() - start));
    return TerrainAO::EncodeDDS(greys);
}

} // namespace

const char* Terrain::BakeAO(const char* folder)
{
    // Refused here, whereas LoadAO treats the same setting as success without loading anything.
    if (cv::kr_ForceTerrainAmbientOcclusionOff) {
        KSL_PRINTF(KSL::g_catDebug, "You should not save terrain data with forced terrain AO off!");
        return "terrain ambient occlusion is forced off";
    }
    const KGE::Realm* realm = KGE::TerrainRealm();
    if (!m_terrain || !realm)
        return "no realm";
    // The bake works on some tens of megabytes of pictures: without them there is no bake.
    std::vector<uint8_t> file;
    try {
        file = BakeAOFile(*static_cast<const KGE::Terrain*>(m_terrain), static_cast<KGE::IMap*>(m_first));
    } catch (const std::bad_alloc&) {
        KSL_PRINTF(KSL::g_catDebug, "Terrain: failed to create off-screen texture for ambient occlusion!");
        return "out of memory";
    }
    if (file.empty()) {
        KSL_PRINTF(KSL::g_catDebug, "TerrainAO: failed to save DDS file!");
        return "the DDS file cannot be made";
    }
    std::string made(folder);
    // CreatePath gets the folder without its trailing slashes, while the file name is appended to
    // the folder as given. So "maps/a/" creates "maps/a" and writes "maps/a/ao.dds", and the
    // caller has to supply the slash. An empty folder needs no creation.
    while (!made.empty() && made.back() == '/')
        made.pop_back();
    const std::string path = std::string(folder) + "ao.dds";
    const char* error = made.empty() ? nullptr : KSL::FS::CreatePath(made.c_str());
    if (!error)
        error = ReplaceFile(path.c_str(), file);
    if (error)
        KSL_PRINTF(KSL::g_catDebug, "TerrainAO: %s not written: %s", path.c_str(), error);
    return error;
}

// Works in stages so that an error changes nothing: read, decode, create and fill a new texture,
// and only then swap it in. Null means no error, which includes the case where occlusion is forced
// off and no file is read. A null folder counts as an empty one.
const char* Terrain::LoadAO(const char* folder)
{
    if (cv::kr_ForceTerrainAmbientOcclusionOff)
        return nullptr;
    // A file that does not load leaves the occlusion in force as it was.
    std::vector<uint8_t> bytes;
    const std::string path = std::string(folder ? folder : "") + "ao.dds";
    if (const char* error = ReadWholeTextureFile(path.c_str(), bytes))
        return error;
    plat::Image image;
    std::string reason;
    if (!plat::LoadImageFromMemory(bytes.data(), bytes.size(), &image, nullptr, &reason)) {
        KSL_PRINTF(KSL::g_catDebug, "Terrain: %s cannot be decoded: %s", path.c_str(), reason.c_str());
        return KSL::Debug::SetThreadError(KSL::Error::InvalidFormat, reason.c_str());
    }
    plat::GfxTexture* texture = nullptr;
    // Size, level count and format come from the picture itself, so the rows below can be copied
    // without conversion.
    if (!s_pDevice || plat::GfxFailed(s_pDevice->CreateTexture(image.Width(), image.Height(), image.Levels(), 0,
                                                               image.Format(), plat::GfxPool::Managed, &texture))) {
        KSL_PRINTF(KSL::g_catDebug, "Terrain: creation of Ambient Occlusion DEFAULT texture FAILED!");
        return KSL::Debug::SetThreadError(KSL::Error::AllocationError, path.c_str());
    }
    for (uint32_t level = 0; level < image.Levels(); ++level) {
        plat::GfxLockedRect locked;
        if (plat::GfxFailed(texture->LockRect(level, &locked, nullptr, 0)))
            continue;
        const uint32_t rows = plat::GfxRowCount(image.Format(), image.LevelHeight(level));
        // Copied row by row because the locked pitch may be larger than the picture's own.
        for (uint32_t row = 0; row < rows; ++row)
            std::copy_n(image.Bits(0, level) + size_t(row) * image.Pitch(level), image.Pitch(level),
                        static_cast<uint8_t*>(locked.bits) + size_t(row) * size_t(locked.pitch));
        texture->UnlockRect(level);
    }
    if (m_aoTexture)
        m_aoTexture->Release();
    m_aoTexture = texture;
    // Cleared after the pointer is set, so that GetAOTexture does not report the first texture
    // before it is in place.
    m_aoMissing = false;
    return nullptr;
}

void Terrain::UpdateCamera(const float position[3])
{
    RenderTrace::Step("Terrain::UpdateCamera");
    if (m_renderer)
        m_renderer->ProduceSplatLists(position);
}

// Does nothing without a record list; without a grid the list is emptied, so records of an earlier
// frame are not drawn. The reflection height handed to the grid is the one left by the last main
// view, so a reflection view has to be collected after the main view it mirrors.
void Terrain::CollectVisible(const TerrainView& view)
{
    RenderTrace::Step("TerrainPatchGrid::CollectVisible");
    // The floor is the water along the map's edges as the render thread measured it last.
    if (m_grid && view.records)
        m_grid->CollectVisible(view, TerrainRenderer::HighestMapBorder(), m_reflectionHeight);
    else if (view.records)
        view.records->clear();
    // Every view is collected by the frame builder, which keeps the light list: each record takes a
    // copy of its lights' values for the render thread. The shadow map draws the ground unlit.
    if (view.records && !view.shadow)
        TerrainRenderer::CollectPatchLights(*view.records);
    // The views the player sees decide the water the reflection mirrors; a terrain drawing nothing
    // keeps the level it was given.
    if (m_grid && view.records && !view.reflection && !view.shadow)
        UpdateReflectionHeight(view);
}

float Terrain::UpdateReflectionHeight(const TerrainView& view)
{
    float best = 1e14f, height = 0.0f;
    if (view.records)
        for (const TerrainPatchRecord& record : *view.records) {
            // Distance is per record, so a record no nearer than the best one with water is
            // skipped whole. Within one record the last patch that qualifies sets the height.
            if (!record.IsSelected() || record.distanceSq >= best)
                continue;
            for (int32_t y = record.y; y < record.y + record.size; ++y)
                for (int32_t x = record.x; x < record.x + record.size; ++x) {
                    const uint16_t level = GetWaterLevel(x, y);
                    // Levels are stored in hundredths of a metre: 1250 stands for 12.5 m. Level 0
                    // means no water, and water above the camera is passed over.
                    if (level != 0 && float(level) * 0.01f <= view.cameraPos[2]) {
                        best = record.distanceSq;
                        height = float(level) * 0.01f;
                    }
                }
        }
    // Stored even when nothing was found, so a view without water resets the height to 0.
    m_reflectionHeight = height;
    if (m_renderer)
        m_renderer->SetReflectionHeight(height);
    // Whole metres, cut off: 12.5 becomes 12. As 0 means no water, shallow levels are raised to 1,
    // so 0.4 m still counts as water.
    m_waterLevel = height > 0.0f ? std::max(1, int(height)) : 0;
    return height;
}

void Terrain::ProcessVisibleBlocks(const void*)
{
    RenderTrace::Step("Terrain::ProcessVisibleBlocks");
}

void Terrain::UpdateBoundObjects(const void* view)
{
    RenderTrace::Step("Terrain::UpdateBoundObjects");
    CollectVisibleObjects(view);
    IObjectVisitor* visitor = GetObjectVisitor();
    if (!visitor)
        return;
    bool reflection = false;
    // The flags depend on the view, so they are asked for anew on each call; the reflection result
    // is not needed here.
    VisitViewCells(view, visitor->GetVisitFlags(view, reflection));
}

void Terrain::DetachAll(Terrain* terrain)
{
    // Static and tolerant of null, so it can be called when no terrain exists.
    RenderTrace::Step("TerrainPatchGrid::DetachAll");
    if (terrain && terrain->m_grid)
        terrain->m_grid->DetachAll();
}

void Terrain::AddObject(IRenderObj* object, const float position[2])
{
    if (m_grid)
        m_grid->AddObject(object, position);
}

void Terrain::RemoveObject(IRenderObj* object)
{
    if (m_grid)
        m_grid->RemoveObject(object);
}

void Terrain::SetupView(const TerrainView& view)
{
    if (m_renderer)
        m_renderer->SetupView(view);
    else
        RenderTrace::Step("TerrainRenderer::SetupView");
}

void Terrain::RequestLayerTexturePriorities(float targetWidth)
{
    if (m_renderer)
        m_renderer->RequestLayerTexturePriorities(targetWidth);
}

void Terrain::RenderTerrain()
{
    if (m_renderer)
        m_renderer->RenderTerrain();
    else
        RenderTrace::Step("TerrainRenderer::RenderTerrain");
}

void Terrain::RenderWaterAndInfluence()
{
    if (m_renderer)
        m_renderer->RenderWaterAndInfluence();
    else
        RenderTrace::Step("TerrainRenderer::RenderWaterAndInfluence");
}

void Terrain::RenderShadowPass(const TerrainView& view, uint32_t cullMode, float depthBias, float slopeBias)
{
    if (m_renderer)
        m_renderer->RenderShadowPass(view, cullMode, depthBias, slopeBias);
}

void Terrain::ProcessInfluenceUpdate()
{
    RenderTrace::Step("Terrain::ProcessInfluenceUpdate");
    // Works on state outside this object, so it needs no renderer and runs for an undrawn terrain
    // as well.
    TerrainInfluence::Process();
}

void Terrain::ApplyLayerChanges()
{
    RenderTrace::Step("TerrainRenderer::ApplyLayerChanges");
    // Leaves m_layersChanged alone; ApplyTerrainChanges clears the mark before it calls this.
    if (m_renderer)
        m_renderer->ApplyLayerChanges();
}

void Terrain::RebuildLods()
{
    // Only a mark: several calls before the next ApplyMapChanges lead to a single rebuild.
    m_lodsChanged = true;
}

void Terrain::ApplyTerrainChanges()
{
    RenderTrace::Step("Terrain::ApplyTerrainChanges");
    // Emptied before the early return below, so GetHeightsChanged never repeats an earlier frame's
    // rectangle.
    m_heightsChanged = KSL::Box();
    // The map terrain changes on the script thread under the game lock. When the lock is not free soon
    // the changes wait for a later frame: a script that waits for this frame while it holds the lock
    // (a movie frame) must not stop it.
    if (!HasChangesToApply() || !KGE::g_GameLock.TryEnterFor(kChangesWaitMs))
        return;
    // The mark is cleared before the work, so one set while the layers are being applied stays for
    // the next frame. If the lock was not obtained, no mark has been touched.
    if (m_layersChanged.exchange(false))
        ApplyLayerChanges();
    ApplyMapChanges();
    // Left by hand: a return added between the TryEnterFor above and this line must leave the lock
    // as well.
    KGE::g_GameLock.Leave();
}

// Needs the game lock held and the grid and renderer present, which HasChangesToApply ensures by
// returning false without a grid. Rectangles are gathered first and drawn at the end, so each
// target is updated once even when several changes touch it.
void Terrain::ApplyMapChanges()
{
    auto& map = *static_cast<KGE::Terrain*>(m_terrain);
    const KSL::Box whole(KSL::Point(0, 0), KSL::Point(map.Width(), map.Height()));
    KSL::Box minimapRect, normalRect, rect;
    const uint32_t now = KSL::GetTimeMs();
    const bool targetLost = MinimapTargetLost();
    // At now = 5000 with the minimap last drawn at 3900 and the bake at 4600, 1100 ms is enough
    // but 400 ms is not, so it waits until 5101. Unsigned differences stay right when the
    // millisecond clock wraps. A lost target skips both waits.
    if ((m_minimapDirty && now - m_lastMinimapRefresh > kWholeMapRefreshMs &&
         now - m_lastBakedRefresh > kWholeMapApartMs) ||
        targetLost) {
        minimapRect = normalRect = whole;
        m_minimapDirty = false;
        m_lastMinimapRefresh = now;
        s_minimapDrawn = true;
    }
    KSL::Box bakedRect;
    // If the minimap was redrawn just above, its time equals now and the difference is 0, so a
    // merely dirty bake waits for a later frame. That spreads the two whole-map redraws; only a
    // lost target lets them coincide.
    if (m_baked && ((m_bakedDirty && now - m_lastBakedRefresh > kWholeMapRefreshMs &&
                     now - m_lastMinimapRefresh > kWholeMapApartMs) ||
                    m_baked->IsBakedTargetLost())) {
        bakedRect = whole;
        m_bakedDirty = false;
        m_lastBakedRefresh = now;
    }
    if (m_lodsChanged.exchange(false))
        m_renderer->RebuildLods();
    // Heights feed the normals, bounds, water and patches but not the minimap rectangle: the
    // minimap's ground is drawn without relief, which the normal texture adds. Water levels are
    // recounted because the vote compares water with ground height.
    if (map.TakeHeightDirty(rect)) {
        m_heightsChanged = rect;
        Grow(normalRect, rect);
        m_grid->UpdateHeightBounds(rect);
        m_grid->UpdateWaterFlags(rect);
        UpdateWaterLevels(rect);
        m_renderer->OnHeightsChanged(rect);
        m_renderer->RebuildPatchesInRect(rect);
    }
    // A type change alters colours, so it widens the minimap and bake rectangles, while the
    // normals stay as they are.
    if (map.TakeTypeDirty(rect)) {
        Grow(minimapRect, rect);
        Grow(bakedRect, rect);
        m_renderer->InvalidateSplatsInRect(rect);
    }
    if (map.TakePassDirty(rect))
        m_renderer->FillPassabilityTexture(rect);
    // Comes after the updates above, so the ground is drawn with the new patches and splats.
    if (!minimapRect.IsEmpty())
        DrawMinimap(minimapRect);
    // Unlike the calls around it, this one is made with an empty rectangle too: HasChangesToApply
    // counts a pending bake as work, and such a pass may bring no new rectangle.
    if (cv::kr_UseBakedTerrain)
        UpdateBakedRect(bakedRect);
    if (!normalRect.IsEmpty())
        UpdateNormalTexture(normalRect);
}

bool Terrain::HasChangesToApply() const
{
    if (!m_grid)
        return false;
    const auto& map = *static_cast<const KGE::Terrain*>(m_terrain);
    // Stays true while a dirty minimap waits for its interval, so every call of
    // ApplyTerrainChanges tries for the lock until that redraw is done.
    return m_layersChanged || m_lodsChanged || m_minimapDirty || MinimapTargetLost() || map.HasDirtyRects() ||
           (m_baked && (m_bakedDirty || m_baked->HasPendingBake()));
}

void Terrain::UpdateWaterLevels(const KSL::Box& rect)
{
    if (!m_grid)
        return;
    const auto& map = *static_cast<const KGE::Terrain*>(m_terrain);
    constexpr int32_t kPatch = TerrainPatchGrid::kPatchCells * KGE::Terrain::kHeightCell;
    constexpr int32_t kStep = KGE::Terrain::kWaterCell;
    const int32_t columns = m_grid->PatchColumns(), rows = m_grid->PatchRows();
    const int32_t waterAcross = map.WaterPointsAcross();
    const uint16_t* water = const_cast<KGE::Terrain&>(map).Water();
    // The same exclusive max edge and clamping as in DrawMinimap, here with the patch size fixed
    // by the cell constants.
    for (int32_t row = std::max(rect.min.y / kPatch, 0); row <= std::min((rect.max.y - 1) / kPatch, rows - 1); ++row)
        for (int32_t column = std::max(rect.min.x / kPatch, 0);
             column <= std::min((rect.max.x - 1) / kPatch, columns - 1); ++column) {
            // A majority vote among the samples whose water stands above the ground.
            uint16_t candidate = 0;
            int32_t count = 0;
            for (int32_t j = 0; j < 5; ++j)
                for (int32_t i = 0; i < 5; ++i) {
                    // Neighbouring patches share their edge samples: patch row 1 starts at water
                    // row 4, which is also j = 4 of patch row 0. The index advances 4 samples per
                    // patch and the point below advances kPatch, so the two agree only while a
                    // patch is four water cells wide.
                    const uint16_t level = water[size_t(4 * row + j) * size_t(waterAcross) + size_t(4 * column + i)];
                    const KSL::Point point(kPatch * column + kStep * i, kPatch * row + kStep * j);
                    // Dry samples take no part in the vote; when all 25 are dry the candidate
                    // stays 0, which readers take as no water.
                    if (map.GetHeight(point) >= level)
                        continue;
                    // Wet levels 300, 300, 500, 300 go like this: 300 becomes the candidate with
                    // count 0, then the count is 1, 500 lowers it to 0, and the last 300 raises it
                    // to 1, so 300 is stored. A level held by more than half the wet samples wins;
                    // without one, the last candidate standing is kept.
                    if (level == candidate)
                        ++count;
                    else if (count < 1)
                        candidate = level;
                    else
                        --count;
                }
            m_patchWaterLevels[size_t(row) * size_t(columns) + size_t(column)] = candidate;
        }
}

uint16_t Terrain::GetWaterLevel(int32_t column, int32_t row) const
{
    // Any position off the map reads as no water, so callers can pass record coordinates without
    // clipping them first.
    if (!m_grid || column < 0 || row < 0 || column >= m_grid->PatchColumns() || row >= m_grid->PatchRows())
        return 0;
    return m_patchWaterLevels[size_t(row) * size_t(m_grid->PatchColumns()) + size_t(column)];
}

void Terrain::ApplyGrassChanges()
{
    RenderTrace::Step("GrassRenderer::ApplyChangedCells");
    if (m_grass)
        m_grass->ApplyChangedCells();
}

void Terrain::UpdateGrass(const std::function<void()>& flushFrames)
{
    RenderTrace::Step("GrassRenderer::UpdateSlots");
    if (m_grass)
        m_grass->UpdateSlots(flushFrames);
}

void Terrain::Stats::AddView(const void*)
{
    // Leaves only a trace step; the view is not looked at.
    RenderTrace::Step("Terrain::Stats::AddView");
}

} // namespace KR

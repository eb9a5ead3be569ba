/*
 * Draws map objects as flat cards textured from the billboard atlas, grouped in square cells of
 * the map. Init lays out the cells and the vertex format. RebuildDirtyCells turns the objects of
 * changed cells into vertices in a memory store and queues the resulting runs; UpdateBuffers, on
 * the device thread, copies them into the vertex buffer and the cell table; Render then draws the
 * cells that lie under the view's terrain patches. Store and queues pass between the two threads
 * under one lock, while the cell table is the device thread's own. Done takes the layout down
 * before another map is set up.
 */
#include "KR/scene/billboards/krBillboardObjects.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/billboards/krBillboardAtlas.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/frame/krFrameSlot.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crTruncToInt.h"
#include "KSL/mem/crBWList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace KR::BillboardObjects {

namespace {

// Terrain points along one side of a patch: 1024 points across make 64 patches.
constexpr int32_t kPatchSamples = 16;
// Counted in vertices, four to an object: the store grows by room for 2560 objects, or by what the
// cell at hand needs if that is more.
constexpr uint32_t kStoreGrowth = 10240;
// Vertex positions are shorts relative to their cell's origin.
constexpr int32_t kWidestCell = 32767;

// The effect's handles, looked up in this order when the binder is attached.
class BillboardShaderData final : public IShaderData {
public:
    // A handle may come back null; DrawCells and Render test for that before they set a value.
    void BindParameters(Shader& shader) override
    {
        diffuseMap = shader.GetTextureParam("DiffuseMap");
        normalMap = shader.GetTextureParam("NormalMap");
        distanceModifier = shader.GetFloatParam("DistanceModifier");
        patchOffset = shader.GetVectorParam("PatchOffset");
    }
    // Render creates the binder with new and never deletes it, so its lifetime is the shader's
    // business.
    bool IsOwnedByShader() const override { return true; }

    Shader::Handle diffuseMap = nullptr, normalMap = nullptr, distanceModifier = nullptr, patchOffset = nullptr;
};

// The state of both threads in one place: the builder keeps the spans, the device thread keeps the
// cells, the drawn marks and the buffers, and what they exchange is guarded by `handover`.
struct Renderer {
    // Only grows, so the index buffer never shrinks within a run.
    int32_t largestCell = 0;

    plat::GfxVertexDecl* declaration = nullptr;
    TextureId colourAtlas = -1, normalAtlas = -1;
    KGE::IMap* map = nullptr;
    // Patches a cell side, fixed for the map at Init: a setting changed later must not make the
    // drawing read the grid in cells of another size.
    int32_t perCell = 1;
    // Zero until Init has a terrain to lay out and again after Done, so that the range checks turn
    // every cell away.
    int32_t cellsAcross = 0, cellsDown = 0, patchColumns = 0, mapWidth = 0;
    // The device thread's table of the runs it draws.
    std::vector<CellRun> cells;
    // The builder's spans, one per cell (-1 none): a cell whose objects all went without vertices
    // keeps a span while its table entry counts nothing, and the next rebuild still gives it back.
    std::vector<int32_t> spanStarts;
    std::vector<bool> drawn;
    // The frame builder fills the store and the pending runs while the device thread uploads the
    // runs of the frame before; they are handed over under this lock.
    std::mutex handover;
    // The memory copy of the vertex buffer: a vertex has the same index in both, and `spans` hands
    // out ranges counted in vertices.
    std::vector<Vertex> store;
    std::unique_ptr<BWList> spans;
    std::vector<CellRun> pendingUploads, pendingCells;
    VertexBuffer vertices{"BillboardObjects"};
    IndexBuffer indices;
    KSL::RCPtr<Shader> shader;
};

Renderer& State()
{
    static Renderer renderer;
    return renderer;
}

Matrix4 Identity()
{
    Matrix4 m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

// Vertex fields are shorts: a value past their range stays at its end.
int16_t Short(int64_t value)
{
    // 40000 becomes 32767, where a plain cast would wrap it to -25536.
    return KSL::ClampToInt16(value);
}

// The cell's side in world units, as the rebuild computes it (integers).
int32_t CellSize(const Renderer& r)
{
    // Patches 1600 units wide, four to a cell, give a side of 6400. Zero means that no map is laid
    // out.
    return r.patchColumns > 0 ? r.perCell * (r.mapWidth / r.patchColumns) : 0;
}

// The fade start of an object's packed fade distances (far in bits 6 to 15, fade length in bits
// 0 to 5); -1 for an object without any.
int32_t FadeStart(uint16_t packed)
{
    // 12820 is 200 * 64 + 20: far 200, fade length 20, start 180. A fade length greater than the
    // far distance gives a negative start, which MakeCorners refuses just as it does -1.
    return packed == 0 ? -1 : (packed >> 6) - (packed & 63);
}

// Makes room for `count` 16-bit indices, six to an object. The pattern is the same for each object
// and starts at vertex 0, so one buffer as long as the fullest cell serves every cell.
bool CreateIndexBuffer(Renderer& r, uint32_t count)
{
    plat::GfxBuffer* buffer = nullptr;
    if (!s_pDevice ||
        plat::GfxFailed(s_pDevice->CreateIndexBuffer(count * 2, plat::GfxUsage::WriteOnly, plat::GfxFormat::Index16,
                                                     plat::GfxPool::Managed, &buffer))) {
        LogError(0, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", __FILE__, __LINE__, "MANAGED", "WRITEONLY",
                 count * 2 / 1024);
        g_bResourceFailure = true;
        return false;
    }
    r.indices.Attach(buffer, 0, count);
    // Drops the reference that came with the creation; from here on r.indices stands for the
    // buffer.
    buffer->Release();
    uint16_t* out = r.indices.Lock(BufferLock::Discard, 0, count);
    if (!out) {
        LogError(0, "IndexBuffer lock failed");
        return true;
    }
    // Two triangles an object, sharing the edge from corner 1 to corner 2.
    for (uint32_t i = 0; i < count / 6; ++i) {
        // Object 2 starts at vertex 8 and gets the triangles 8, 9, 10 and 9, 11, 10. This relies
        // on the corner order that MakeCorners writes.
        const uint16_t v = uint16_t(4 * i);
        const uint16_t pattern[6] = {
            v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3), uint16_t(v + 2)};
        std::memcpy(out + 6 * i, pattern, sizeof pattern);
    }
    r.indices.Unlock();
    return true;
}

// Leaves the new buffer unfilled: UpdateBuffers sends the whole store right after.
bool CreateVertexBuffer(Renderer& r, uint32_t count)
{
    plat::GfxBuffer* buffer = nullptr;
    if (!s_pDevice || plat::GfxFailed(s_pDevice->CreateVertexBuffer(count * sizeof(Vertex), plat::GfxUsage::WriteOnly,
                                                                    plat::GfxPool::Managed, &buffer))) {
        LogError(0, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", __FILE__, __LINE__, "MANAGED",
                 "WRITEONLY", uint32_t(count * sizeof(Vertex) / 1024));
        g_bResourceFailure = true;
        return false;
    }
    r.vertices.Attach(buffer, 0, count, sizeof(Vertex));
    buffer->Release();
    return true;
}

// `first` and `count` are vertices and index the store and the buffer alike. The caller holds the
// handover lock, since BuildCell may resize the store and move its memory.
void Upload(Renderer& r, uint32_t first, uint32_t count)
{
    void* out = r.vertices.Lock(first, count, BufferLock::NoOverwrite);
    if (!out) {
        LogError(0, "VertexBuffer lock failed");
        return;
    }
    std::memcpy(out, r.store.data() + first, size_t(count) * sizeof(Vertex));
    r.vertices.Unlock();
}

// Goes from the view's terrain patches to the cells that contain them. Several patches share a
// cell, so the `drawn` marks, cleared on each call, keep a cell from being drawn twice in one
// pass.
void DrawCells(Renderer& r, FrameData& view, Shader& shader, BillboardShaderData& data)
{
    std::fill(r.drawn.begin(), r.drawn.end(), false);
    const int32_t perCell = r.perCell;
    const float size = r.patchColumns > 0 ? float(perCell) * (float(r.mapWidth) / float(r.patchColumns)) : 0.0f;
    for (const TerrainPatchRecord& record : view.m_TerrainPatches) {
        if (!(record.flags & 1))
            continue;
        for (int32_t k = 0; k < record.size; ++k)
            for (int32_t j = 0; j < record.size; ++j) {
                // With four patches a cell, a record at x = 6 of size 2 covers patches 6 and 7,
                // both in cell 1.
                const int32_t c = (record.x + j) / perCell, row = (record.y + k) / perCell;
                if (c < 0 || row < 0 || c >= r.cellsAcross || row >= r.cellsDown)
                    continue;
                const size_t index = size_t(row) * size_t(r.cellsAcross) + size_t(c);
                if (r.drawn[index])
                    continue;
                r.drawn[index] = true;
                const CellRun& cell = r.cells[index];
                if (cell.count <= 0)
                    continue;
                // The stream starts at the cell's first vertex, which is why the draw call can use
                // indices from 0.
                r.vertices.Activate(0, uint32_t(cell.firstVertex), true, sizeof(Vertex));
                // Gives back the origin that MakeCorners subtracted: cell (2, 1) of side 3200 lies
                // at (6400, 3200), with its base height third.
                const float offset[4] = {float(c) * size, float(row) * size, float(cell.baseHeight), 0.0f};
                if (data.patchOffset)
                    shader.GetEffect()->SetVector(data.patchOffset, offset);
                // The pass has already begun, so a changed parameter reaches the device only
                // through a commit.
                if (plat::GfxFailed(shader.CommitChanges()))
                    LogError(0, "Shader::CommitChanges() failed");
                s_pDevice->DrawIndexedPrimitive(plat::GfxPrimitive::TriangleList, 0, 0, uint32_t(cell.count) * 4, 0,
                                                uint32_t(cell.count) * 2);
            }
    }
}

// The setting's patches a cell, held to what 16-bit positions can serve on this map: a cell as wide
// as a short's range would wrap its far objects' positions round to the other side, out of view.
// 0 when not even one patch fits.
int32_t PatchesPerCell(int32_t patchColumns, int32_t mapWidth)
{
    const int32_t wanted = std::max<int32_t>(int32_t(cv::kr_TerrainPatchesPerBbPatch), 1);
    const int32_t patchWidth = patchColumns > 0 ? mapWidth / patchColumns : 0;
    // Multiplied in 64 bits, as the setting may be large. A width that is not positive leaves
    // nothing to measure against, and the setting is taken as it is.
    if (patchWidth <= 0 || int64_t(wanted) * patchWidth <= kWidestCell)
        return wanted;
    // Patches 1600 wide with a setting of 32 would give cells of 51200; 20 patches fit, making
    // 32000.
    const int32_t fits = kWidestCell / patchWidth;
    if (fits == 0)
        LogError(0, "Billboard objects are off on this map: its patches are %d units wide, wider than the %d units "
                 "a billboard cell can span", patchWidth, kWidestCell);
    else
        LogError(0, "kr.TerrainPatchesPerBbPatch = %d makes billboard cells %lld units wide on this map, more than "
                 "the %d units their positions can span: %d patches a cell are used", wanted,
                 (long long)wanted * patchWidth, kWidestCell, fits);
    return fits;
}

} // namespace

// Without the atlas index nothing is set up. Without a terrain or a map, or when a single patch is
// too wide, the declaration and textures exist but there are no cells.
void Init(KGE::IMap* map, const KGE::Terrain* terrain)
{
    RenderTrace::Step("BillboardObjects::Init");
    if (!LoadBillboardMap())
        return;
    Renderer& r = State();
    // What an earlier map left behind goes first, or its declaration and spans would be lost when
    // they are overwritten below.
    if (r.declaration || !r.cells.empty())
        Done();
    // 24 bytes a vertex: position and fade at 0, corner offset and side at 8, atlas coordinates at
    // 16, colour and heading at 20. The offsets have to follow the layout of Vertex.
    const plat::GfxVertexElement elements[] = {
        {0, 0, plat::GfxDeclType::Short4, 0, plat::GfxDeclUsage::Position, 0},
        {0, 8, plat::GfxDeclType::Short4, 0, plat::GfxDeclUsage::TexCoord, 0},
        {0, 16, plat::GfxDeclType::Short2, 0, plat::GfxDeclUsage::TexCoord, 1},
        {0, 20, plat::GfxDeclType::UByte4N, 0, plat::GfxDeclUsage::TexCoord, 2},
        plat::GfxDeclEnd,
    };
    if (!s_pDevice || plat::GfxFailed(s_pDevice->CreateVertexDeclaration(elements, &r.declaration)))
        r.declaration = nullptr;
    if (g_pTextureManager) {
        r.colourAtlas = g_pTextureManager->GetTextureId(TextureLoadMode::Static, kBillboardColourFile);
        r.normalAtlas = g_pTextureManager->GetTextureId(TextureLoadMode::Static, kBillboardNormalFile);
        // Asked for now, so that the static load happens here and not in the first drawn frame.
        g_pTextureManager->GetTexture(r.colourAtlas);
        g_pTextureManager->GetTexture(r.normalAtlas);
    }
    if (!terrain || !map)
        return;
    const int32_t perCell = PatchesPerCell(terrain->PointsAcross() / kPatchSamples, terrain->Width());
    if (perCell == 0)
        return;
    r.map = map;
    r.patchColumns = terrain->PointsAcross() / kPatchSamples;
    const int32_t patchRows = terrain->PointsDown() / kPatchSamples;
    r.perCell = perCell;
    // Rounded up, so that a last, partly filled cell covers the remainder: 64 patches at 5 a cell
    // make 13 cells.
    r.cellsAcross = (r.patchColumns + perCell - 1) / perCell;
    r.cellsDown = (patchRows + perCell - 1) / perCell;
    r.mapWidth = terrain->Width();
    r.cells.assign(size_t(r.cellsAcross) * size_t(r.cellsDown), CellRun{0, 0, 0, 0});
    r.spanStarts.assign(r.cells.size(), -1);
    r.drawn.assign(r.cells.size(), false);
    r.spans = std::make_unique<BWList>();
    // UpdateBuffers makes new buffers once cells of this map have been built.
    r.vertices.Release();
    r.indices.Release();
}

// Undoes Init, and copes with an Init that stopped early, when there may be no declaration and no
// spans. The atlas ids are kept, as texture ids stay valid for the program's life.
void Done()
{
    RenderTrace::Step("BillboardObjects::Done");
    Renderer& r = State();
    if (r.declaration) {
        r.declaration->Release();
        r.declaration = nullptr;
    }
    r.shader = nullptr;
    r.store.clear();
    r.cells.clear();
    // The cells' own spans go back first: only a span no cell holds is a leak worth reporting.
    if (r.spans)
        for (const int32_t span : r.spanStarts)
            if (span >= 0)
                r.spans->Release(uint32_t(span));
    r.spanStarts.clear();
    r.drawn.clear();
    if (r.spans)
        r.spans->ReportLeaks();
    r.spans.reset();
    r.vertices.Release();
    r.indices.Release();
    r.pendingUploads.clear();
    r.pendingCells.clear();
    r.map = nullptr;
    r.cellsAcross = r.cellsDown = r.patchColumns = r.mapWidth = 0;
    r.perCell = 1;
}

void ForgetMap()
{
    // Stops the rebuilding only: cells and buffers stay, so what was already built can still be
    // drawn.
    State().map = nullptr;
}

bool IsInitialised()
{
    return State().declaration != nullptr;
}

// Asks the map for its changed area only when billboards are on and set up, and rebuilds the cells
// it touches.
void RebuildDirtyCells()
{
    RenderTrace::Step("BillboardObjects::RebuildDirtyCells");
    Renderer& r = State();
    if (!cv::kr_ObjectBillboards || !r.declaration || !r.map)
        return;
    KSL::Box box;
    if (!r.map->TakeBillboardDirtyBox(box))
        return;
    const int32_t size = CellSize(r);
    if (size <= 0)
        return;
    // The box's upper end is exclusive, hence the - 1: with cells of 3200, x from 3000 to 6400
    // touches cells 0 and 1, while 6401 would add cell 2. A box beyond the map leaves c0 above c1
    // and the loops do nothing.
    const int32_t c0 = std::max(box.min.x / size, 0), c1 = std::min((box.max.x - 1) / size, r.cellsAcross - 1);
    const int32_t r0 = std::max(box.min.y / size, 0), r1 = std::min((box.max.y - 1) / size, r.cellsDown - 1);
    // Scripts move objects and change the map's slots under the map lock: the cells read both.
    KSL::ScopedLock mapLock(KGE::g_MapLock);
    // Taken after the map lock and held for the whole rebuild, so that UpdateBuffers sees either
    // none or all of it.
    std::lock_guard<std::mutex> handover(r.handover);
    for (int32_t row = r0; row <= r1; ++row)
        for (int32_t column = c0; column <= c1; ++column)
            BuildCell(size, column, row);
}

// Turns degrees into a byte with 256 steps to the full turn, so 45 degrees are 32 steps.
uint8_t HeadingByte(int32_t degrees)
{
    // 23062 is 512 * 45 + 22: the 22 rounds to the nearest step, and the 512 steps, two full
    // turns, keep the sum positive down to -720 degrees. They vanish in the & 255 below.
    const int32_t q = (32 * degrees + 23062) / 45;
    // Adds half a view (16 steps) and half a turn (128). For 0 degrees q is 512, giving 16 + 128 =
    // 144; for 45 degrees it is 176.
    int32_t byte = ((q + 16) & 255) + 128;
    if (byte >= 256)
        byte -= 256;
    return uint8_t(byte);
}

// Writes one object's card as four vertices relative to the cell's origin. It returns false before
// touching `out` when the object has no atlas entry, no usable fade distance, no entity or no box,
// so the caller can use the slot again.
bool MakeCorners(KGE::GameObject& object, int32_t entry, const KSL::Point& origin, int32_t time, Vertex out[4])
{
    const int32_t fadeStart = FadeStart(object.fadeDistances);
    KGE::Entity* entity = object.GetEntity();
    if (entry < 0 || fadeStart < 0 || !entity)
        return false;
    const int32_t state = entry >> 16, atlas = entry & 0xFFFF;
    KSL::Point bmin, bmax;
    if (!entity->GetStateBBox(state, bmin, bmax))
        return false;
    // Boxes and scales from files and scripts may span the whole range: sums and products in 64 bits.
    const int64_t halfWidth0 = std::max(int64_t(bmax.x) - bmin.x, int64_t(bmax.y) - bmin.y) / 2,
                  halfHeight0 = (int64_t(bmax.z) - bmin.z) / 2;
    const KSL::Point centre(KSL::ClampToInt32((int64_t(bmin.x) + bmax.x) / 2),
                            KSL::ClampToInt32((int64_t(bmin.y) + bmax.y) / 2),
                            KSL::ClampToInt32((int64_t(bmin.z) + bmax.z) / 2));
    // The scale is a percentage: at 150 a half width of 200 becomes 300.
    const int64_t k = object.GetWorldScale();
    const int64_t w = k * halfWidth0 / 100, h = k * halfHeight0 / 100;

    const KSL::Point axis = object.GetWorldVisualAxis(time);
    // From sixtieths of a degree to whole degrees. The same value turns the card and makes the
    // heading byte, so the two agree.
    const int32_t d = object.GetWorldVisualAngle(time) / 60;
    const float sine = KSL::SinDegF(d), cosine = KSL::CosDegF(d);
    const auto turned = [&](const KSL::Point& p) {
        KSL::Point result;
        KSL::RotateAroundAxis(axis, sine, cosine, result, p);
        return result;
    };

    const KSL::Point at = object.GetVisualPos(time);
    const KSL::Point turnedCentre = turned(centre);
    // The card stands about the middle of the box, so the turned and scaled centre is added: an
    // object at 10000 in a cell starting at 6400, with centre 50 and scale 200, gets 3700. An
    // object without a height counts as standing at the cell's base.
    const int64_t position[3] = {
        int64_t(at.x) - origin.x + turnedCentre.x * k / 100, int64_t(at.y) - origin.y + turnedCentre.y * k / 100,
        (at.HasHeight() ? int64_t(at.z) - origin.z : 0) + (turnedCentre.HasHeight() ? turnedCentre.z * k / 100 : 0)};
    // The fade start is at most 1023 metres (ten bits of the packed distances): its square / 100 fits a
    // short, and integers keep it exact.
    const int16_t fade = Short(fadeStart * fadeStart / 100);
    // The top stops at 31/32 of the half height, one pixel row of the 64 that span 2 * h. The
    // corners leave out the same row with v + 4, as a pixel is 4 atlas units, so the picture is
    // not stretched.
    const KSL::Point bottom = turned(KSL::Point(0, 0, KSL::ClampToInt32(-h))),
                     top = turned(KSL::Point(0, 0, KSL::ClampToInt32(h * 31 / 32)));
    // The atlas is 8192 units a side, 256 to a view. Place 5 starts at u = 2048, v = 256, which is
    // pixel (512, 64), where DrawClass put its first view.
    const int16_t u = Short(atlas % 4 * 2048), v = Short(atlas / 4 * 256);
    const uint32_t modifier = object.GetColorModifier(time);
    // The modifier's top byte is dropped and the heading takes the fourth place.
    const uint8_t colour[4] = {uint8_t(modifier >> 16), uint8_t(modifier >> 8), uint8_t(modifier), HeadingByte(d)};

    // The half width is not applied here but travels as `side`. Its sign flips between the bottom
    // and the top pair, as the offset's does: corners 0 and 2 share a u but carry w and -w.
    struct Corner {
        const KSL::Point* offset;
        int64_t side;
        int16_t u, v;
    } const corners[4] = {{&bottom, w, u, Short(v + 256)},
                          {&bottom, -w, Short(u + 256), Short(v + 256)},
                          {&top, -w, u, Short(v + 4)},
                          {&top, w, Short(u + 256), Short(v + 4)}};
    for (int i = 0; i < 4; ++i) {
        Vertex& vertex = out[i];
        vertex.position[0] = Short(position[0]);
        vertex.position[1] = Short(position[1]);
        vertex.position[2] = Short(position[2]);
        vertex.position[3] = fade;
        vertex.corner[0] = Short(corners[i].offset->x);
        vertex.corner[1] = Short(corners[i].offset->y);
        vertex.corner[2] = Short(corners[i].offset->z);
        vertex.corner[3] = Short(corners[i].side);
        vertex.atlas[0] = corners[i].u;
        vertex.atlas[1] = corners[i].v;
        std::memcpy(vertex.colour, colour, sizeof colour);
    }
    return true;
}

// Rebuilds one cell from scratch. It takes no lock itself: RebuildDirtyCells holds the map lock
// and the handover lock around it.
void BuildCell(int32_t size, int32_t column, int32_t row)
{
    Renderer& r = State();
    if (!r.map || !r.spans || column < 0 || row < 0 || column >= r.cellsAcross || row >= r.cellsDown)
        return;
    const int32_t x0 = column * size, y0 = row * size;
    KGE::ObjectVector objects;
    KSL::Box box(KSL::Point(x0, y0, INT32_MIN), KSL::Point(x0 + size, y0 + size, INT32_MAX));
    r.map->CollectBox(box, objects, KGE::efHasBillboard | KGE::efVisible, 0xFFFFFFFFu);
    const uint32_t n = uint32_t(objects.size());
    int32_t& span = r.spanStarts[size_t(row) * size_t(r.cellsAcross) + size_t(column)];
    const bool hadSpan = span >= 0;
    // Given back before the new request, so that the cell can reuse its own room.
    if (hadSpan)
        r.spans->Release(uint32_t(span));
    span = -1;
    if (n == 0) {
        // The device thread still has the old run in its table and needs an empty one to stop
        // drawing it. A cell that had no span has nothing to withdraw.
        if (hadSpan)
            r.pendingCells.push_back({column, row, 0, 0});
        return;
    }
    uint32_t first = 0;
    if (!r.spans->Alloc(4 * n, &first)) {
        // The store is resized to the new total below; UpdateBuffers sees that total and makes a
        // larger vertex buffer.
        r.spans->Grow(std::max(4 * n, kStoreGrowth));
        if (!r.spans->Alloc(4 * n, &first)) {
            r.pendingCells.push_back({column, row, 0, 0});
            return;
        }
        r.store.resize(r.spans->GetTotal());
    }
    span = int32_t(first);
    r.largestCell = std::max(r.largestCell, int32_t(n));
    // Heights from the middle of the cell's objects, so that the 16-bit heights hold high ground and
    // a cell whose objects lie some 65,000 units apart in height; an object farther out stays at the
    // nearest height they hold, drawn.
    int32_t lowest = KSL::Point::NoHeight, highest = INT32_MIN;
    for (KGE::GameObject* object : objects) {
        const KSL::Point at = object->GetVisualPos(object->GetTime());
        if (at.HasHeight()) {
            lowest = std::min(lowest, at.z);
            highest = std::max(highest, at.z);
        }
    }
    // Objects at heights 1000 and 5000 give a base of 3000 and store -2000 and 2000. If none has a
    // height, the base is 0.
    const int32_t base = lowest == KSL::Point::NoHeight ? 0 : KSL::ClampToInt32((int64_t(lowest) + highest) / 2);
    const KSL::Point origin(x0, y0, base);
    uint32_t written = 0;
    for (KGE::GameObject* object : objects) {
        KGE::Entity* entity = object->GetEntity();
        const int32_t entry = entity ? entity->billboardEntry : -1;
        // `written` moves on only for an object that got a card, so the run has no gaps. The span
        // may be longer than the run, as it was sized for all objects found.
        if (MakeCorners(*object, entry, origin, object->GetTime(), &r.store[first + written]))
            written += 4;
    }
    const CellRun run{column, row, int32_t(first), int32_t(written / 4), origin.z};
    // Two queues, because a new vertex buffer makes the uploads needless while the cell table
    // needs its entry in either case.
    r.pendingUploads.push_back(run);
    r.pendingCells.push_back(run);
}

// The device thread's half of the handover: brings buffers and cell table up to what the builder
// has finished, then empties both queues.
void UpdateBuffers()
{
    RenderTrace::Step("BillboardObjects::UpdateBuffers");
    Renderer& r = State();
    std::lock_guard<std::mutex> handover(r.handover);
    if (!r.spans || r.spans->GetTotal() == 0) {
        r.pendingUploads.clear();
        r.pendingCells.clear();
        return;
    }
    // Sized for the fullest cell so far: 300 objects need 1800 indices.
    const uint32_t indexCount = uint32_t(r.largestCell) * 6;
    if (r.indices.GetCount() < indexCount) {
        r.indices.Release();
        CreateIndexBuffer(r, indexCount);
    }
    const uint32_t capacity = r.spans->GetTotal();
    // A different size means that the store has grown or that no buffer exists yet. The whole
    // store then goes up at once, which includes the queued runs.
    if (r.vertices.GetCount() != capacity || !r.vertices.GetBuffer()) {
        r.vertices.Release();
        if (CreateVertexBuffer(r, capacity))
            Upload(r, 0, capacity);
        r.pendingUploads.clear();
    } else {
        for (const CellRun& run : r.pendingUploads)
            if (run.count > 0)
                Upload(r, uint32_t(run.firstVertex), uint32_t(run.count) * 4);
        r.pendingUploads.clear();
    }
    // Entered in queue order, so for a cell rebuilt twice the later run stands.
    for (const CellRun& run : r.pendingCells)
        r.cells[size_t(run.row) * size_t(r.cellsAcross) + size_t(run.column)] = run;
    r.pendingCells.clear();
}

// Draws the cells for one view. It relies on UpdateBuffers having made the buffers and returns
// early as long as there are none.
void Render(FrameData* view)
{
    RenderTrace::Step("BillboardObjects::Render");
    Renderer& r = State();
    if (!view || !cv::kr_ObjectBillboards || r.indices.GetCount() == 0 || !r.vertices.GetBuffer() || !s_pDevice)
        return;
    if (!r.shader && g_pShaderCache)
        g_pShaderCache->GetDefaultShader(r.shader, "shaders/KR/bbobject.fx");
    if (!r.shader)
        return;
    Shader& shader = *r.shader;
    if (!shader.GetShaderData())
        shader.SetShaderData(new BillboardShaderData());
    // The cast holds only while nothing else attaches data of another type to this shader.
    auto& data = *static_cast<BillboardShaderData*>(shader.GetShaderData());

    r.indices.Activate();
    s_pDevice->SetVertexDeclaration(r.declaration);
    const bool coverage = int(cv::kr_EnableAlpha2Coverage) != 0;
    if (coverage && g_pEngine)
        g_pEngine->GetDevice()->SetAlphaToCoverage(true);
    shader.BeginShader();
    plat::FxEffect* effect = shader.GetEffect();
    if (data.diffuseMap && g_pTextureManager)
        shader.SetTexture(data.diffuseMap, g_pTextureManager->GetTexture(r.colourAtlas));
    // Reflection views bind the normal atlas too, where an empty cache would give the error texture.
    if (!view->m_bShadow && data.normalMap && g_pTextureManager)
        shader.SetTexture(data.normalMap, g_pTextureManager->GetTexture(r.normalAtlas));
    const Vec3F& direction = view->m_Camera.frame.rows[2];
    const float length2 = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    // The level part of the view direction: 1 when looking level, 0 when looking straight down.
    // The max keeps a rounding error from putting a negative number under the root, and a zero
    // direction counts as level.
    const float horizontal = length2 > 0 ? std::sqrt(std::max(0.0f, 1.0f - direction.z * direction.z / length2)) : 1;
    // A level view gives 1 and a modifier of 100; straight down gives 1.1 / 0.1 = 11 and a
    // modifier of 12100.
    const float steepness = 1.1f / (horizontal + 0.1f);
    if (data.distanceModifier)
        effect->SetFloat(data.distanceModifier, 100.0f * steepness * steepness);
    ShaderParams& params = *view->m_pParams;
    if (view->m_bReflection) {
        params.SetMatrix(ShaderMatrix::LightView, Identity());
        params.SetMatrix(ShaderMatrix::LightProjection, Identity());
    }
    shader.SetFrameParams();
    // The world matrix is the identity because DrawCells passes the cell's place in PatchOffset.
    shader.SetObjectParams(Identity(), nullptr, nullptr, 0, 0, 0);
    const auto drawPass = [&](int pass) {
        const bool begun = pass < shader.GetPassCount();
        if (begun)
            shader.BeginPass(pass);
        DrawCells(r, *view, shader, data);
        if (begun)
            shader.EndPass();
    };
    // The numbers are pass positions in the effect file and have to follow its order. The two-pass
    // setting walks the cells twice, pass 2 before pass 1.
    if (view->m_bShadow) {
        drawPass(3);
    } else if (cv::kr_Enable2PassBillboards) {
        drawPass(2);
        drawPass(1);
    } else {
        drawPass(cv::kr_BillboardQuality ? 0 : 4);
    }
    shader.EndShader();
    if (coverage && g_pEngine)
        g_pEngine->GetDevice()->SetAlphaToCoverage(false);
}

int32_t GetCellsAcross()
{
    return State().cellsAcross;
}

int32_t GetCellsDown()
{
    return State().cellsDown;
}

// Reads the device thread's table, so a rebuilt cell shows here only after UpdateBuffers. Outside
// the grid the answer is an empty run.
CellRun GetCell(int32_t column, int32_t row)
{
    const Renderer& r = State();
    if (column < 0 || row < 0 || column >= r.cellsAcross || row >= r.cellsDown)
        return {column, row, 0, 0};
    return r.cells[size_t(row) * size_t(r.cellsAcross) + size_t(column)];
}

// The live store, not a copy: a later BuildCell may resize it, after which pointers to its
// vertices no longer hold.
const std::vector<Vertex>& GetVertexStore()
{
    return State().store;
}

} // namespace KR::BillboardObjects

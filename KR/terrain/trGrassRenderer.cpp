/*
 * Turns the grass records of terrain cells into vertex and index data held in a pool of reusable
 * buffer slots. A build groups a cell's instances by class, writes them to staging arrays shared
 * by all slots, uploads each slot as it is finished, and then registers one render object per
 * class range with the patch grid. A cell may spread over several slots, so lookups walk the whole
 * pool. When no slot is free, the cell of the least recently used one is given up. The grass lock
 * is taken again by nested calls, so it must allow re-entry by its owner.
 */
#include "KR/terrain/trGrassRenderer.h"

#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/terrain/trGrassRenderObj.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trTerrainVars.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/world/renderobjects/krRenderObjGC.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crRenderLog.h"
#include "platform/gfx/gfxDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace KR {

namespace {

constexpr int32_t kCell = KGE::Terrain::kGrassTile;
// The material option of classes lit by the terrain's light at their foot.
constexpr uint32_t kTerrainLit = 0x40;
// Classes share a material entry when they would draw alike.
bool SameMaterial(const Material& a, const Material& b)
{
    namespace O = MaterialOption;
    // Options outside this mask do not keep two classes apart: the entry keeps those of whichever
    // class came first.
    constexpr uint32_t kCompared = O::kTwoSided | O::kAlphaTested | O::kDepthWrite | kTerrainLit | O::kCastsShadows;
    return a.reserved == b.reserved && a.textures[0] == b.textures[0] && a.textures[1] == b.textures[1] &&
           ((a.options ^ b.options) & kCompared) == 0;
}

// The elements a size setting in KB holds; the settings' ranges keep a slot within what its 16-bit
// indices address.
uint32_t Capacity(const KGE::LuaInt& setting, uint32_t elementBytes)
{
    // The division rounds down, so a partial element at the end is never counted. A setting of 64
    // with 2-byte indices gives 64 * 1024 / 2 = 32768 indices.
    return uint32_t(setting.GetValue()) * 1024u / elementBytes;
}

} // namespace

GrassRenderer::GrassRenderer(KGE::Terrain& terrain, TerrainPatchGrid& grid,
                             const std::vector<GrassClassSource>& classes)
    : KSL::StatsSender(550), DeviceLostRestorer(2), m_terrain(terrain), m_grid(grid)
{
    // Must come before CreateSlots, which copies the capacities worked out here into each slot.
    AllocateStaging();
    if (s_pDevice) {
        // The offsets have to match the layout of GrassVertex, since Upload copies staging
        // vertices byte for byte. The last element starts at byte 20 and takes 4, so the declared
        // data ends at byte 24.
        const plat::GfxVertexElement elements[] = {
            {0, 0, plat::GfxDeclType::Short4, 0, plat::GfxDeclUsage::Position, 0},
            {0, 8, plat::GfxDeclType::Color, 0, plat::GfxDeclUsage::Color, 0},
            {0, 12, plat::GfxDeclType::Color, 0, plat::GfxDeclUsage::Color, 1},
            {0, 16, plat::GfxDeclType::Color, 0, plat::GfxDeclUsage::TexCoord, 0},
            {0, 20, plat::GfxDeclType::Short2, 0, plat::GfxDeclUsage::TexCoord, 1},
            plat::GfxDeclEnd,
        };
        // Without its declaration grass is switched off rather than the program stopped.
        if (plat::GfxFailed(s_pDevice->CreateVertexDeclaration(elements, &m_declaration))) {
            LogError(0, "Grass: the vertex declaration cannot be made; no grass is drawn");
            m_declaration = nullptr;
        }
    }
    CreateSlots();
    for (const GrassClassSource& source : classes) {
        ClassEntry entry;
        entry.mesh = source.mesh;
        // A linear search is enough for a list built once. The index found is stored in 8 bits,
        // which limits the list to 256 distinct materials.
        auto found = std::find_if(m_materials.begin(), m_materials.end(),
                                  [&](const Material& material) { return SameMaterial(material, source.material); });
        if (found == m_materials.end()) {
            m_materials.push_back(source.material);
            m_materials.back().ownsTextures = false;
            // push_back may have moved the storage, so the iterator is taken afresh before the
            // index is computed from it.
            found = m_materials.end() - 1;
        }
        entry.material = uint8_t(found - m_materials.begin());
        // Classes without a mesh are added too: a record's class index is used directly as a
        // position in this list, so leaving one out would shift all later classes.
        m_classes.push_back(std::move(entry));
    }
}

GrassRenderer::~GrassRenderer()
{
    Unregister();
    // Render objects point into the buffers of their slots, so they leave the grid and are deleted
    // before the slots go.
    for (const auto& slot : m_slots)
        if (!slot->free)
            ReleaseCell(slot->column, slot->row, false);
    DeleteSlots();
    if (m_declaration)
        m_declaration->Release();
}

void GrassRenderer::AllocateStaging()
{
    // The raw settings are kept beside the capacities so that UpdateSlots can tell when either has
    // changed.
    m_vertexBufferKb = cv::kr_GrassVertexBufferSize;
    m_indexBufferKb = cv::kr_GrassIndexBufferSize;
    m_vertexCapacity = Capacity(cv::kr_GrassVertexBufferSize, uint32_t(sizeof(GrassVertex)));
    m_indexCapacity = Capacity(cv::kr_GrassIndexBufferSize, uint32_t(sizeof(uint16_t)));
    // Staging is the size of one slot and is shared, so only one slot can be under construction at
    // a time.
    m_stagingVertices.assign(m_vertexCapacity, GrassVertex{});
    m_stagingIndices.assign(m_indexCapacity, 0);
}

void GrassRenderer::CreateSlots()
{
    const int32_t count = cv::kr_MaxGrassSlots;
    for (int32_t i = 0; i < count; ++i) {
        auto slot = std::make_unique<Slot>();
        slot->vertexCapacity = m_vertexCapacity;
        slot->indexCapacity = m_indexCapacity;
        CreateSlotBuffers(*slot);
        m_slots.push_back(std::move(slot));
    }
}

// Gives a slot both buffers or neither. It does nothing for a slot that already has them, so
// OnResetDevice can call it for the whole pool. After a failure buffersCreated stays false and
// GetFreeSlot passes the slot over.
void GrassRenderer::CreateSlotBuffers(Slot& slot)
{
    if (slot.buffersCreated || !s_pDevice || !slot.vertexCapacity || !slot.indexCapacity)
        return;
    plat::GfxBuffer* buffer = nullptr;
    const uint32_t vertexBytes = slot.vertexCapacity * uint32_t(sizeof(GrassVertex));
    plat::GfxResult r =
        s_pDevice->CreateVertexBuffer(vertexBytes, plat::GfxUsage::WriteOnly, plat::GfxPool::Managed, &buffer);
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "..\\KR\\trTerrainGrass", 226,
                 "MANAGED", "WRITEONLY", vertexBytes / 1024);
        g_bResourceFailure = true;
        return;
    }
    slot.vertices.Attach(buffer, 0, slot.vertexCapacity, uint32_t(sizeof(GrassVertex)));
    // Drops the reference obtained at creation; the slot's buffer depends on the one held through
    // Attach.
    buffer->Release();
    buffer = nullptr;
    const uint32_t indexBytes = slot.indexCapacity * 2;
    r = s_pDevice->CreateIndexBuffer(indexBytes, plat::GfxUsage::WriteOnly, plat::GfxFormat::Index16,
                                     plat::GfxPool::Managed, &buffer);
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", "..\\KR\\trTerrainGrass", 227,
                 "MANAGED", "WRITEONLY", indexBytes / 1024);
        g_bResourceFailure = true;
        // A slot with vertices but no indices is of no use, so the first buffer is given back as
        // well.
        slot.vertices.Release();
        return;
    }
    slot.indices.Attach(buffer, 0, slot.indexCapacity);
    buffer->Release();
    slot.buffersCreated = true;
}

void GrassRenderer::DeleteSlots()
{
    m_slots.clear();
}

// Claims a slot for a cell and points its build at the start of the shared staging arrays.
// Whatever the previous slot left there is overwritten from now on, so that slot must have been
// uploaded already.
void GrassRenderer::TakeSlot(Slot& slot, int32_t column, int32_t row)
{
    slot.column = column;
    slot.row = row;
    slot.lastUse = g_PresentCount.load();
    slot.free = false;
    slot.hidden = false;
    slot.build = GrassSlotBuild();
    slot.build.vertices = m_stagingVertices.data();
    // The smaller of the two sizes bounds the build, so appending can overrun neither the staging
    // array nor the slot's buffer.
    slot.build.vertexCapacity = std::min(slot.vertexCapacity, uint32_t(m_stagingVertices.size()));
    slot.build.indices = m_stagingIndices.data();
    slot.build.indexCapacity = std::min(slot.indexCapacity, uint32_t(m_stagingIndices.size()));
}

// Prefers a free slot and otherwise evicts the one unused for longest. Eviction releases that
// slot's whole cell, because a cell with part of its slots missing would still count as built in
// BuildCell. Returns null when nothing can be taken.
GrassRenderer::Slot* GrassRenderer::GetFreeSlot()
{
    // A slot whose buffers could not be made would hold grass nothing draws.
    for (const auto& slot : m_slots)
        if (slot->free && slot->buffersCreated)
            return slot.get();
    const uint32_t now = g_PresentCount.load();
    Slot* oldest = nullptr;
    // Starting at 0 with a strict comparison protects slots stamped with the current present
    // count, including those the running build has just filled.
    uint32_t oldestAge = 0;
    for (const auto& slot : m_slots) {
        if (!slot->buffersCreated)
            continue;
        // Unsigned subtraction stays right when the counter wraps: now = 5 and lastUse =
        // 0xFFFFFFFE give an age of 7.
        const uint32_t age = now - slot->lastUse;
        if (age > oldestAge) {
            oldest = slot.get();
            oldestAge = age;
        }
    }
    if (oldest)
        ReleaseCell(oldest->column, oldest->row, !RenderDevice::IsRenderThread());
    return oldest;
}

// Copies only the used front part of staging into the slot's buffers. It has to run before
// TakeSlot hands the staging arrays to another slot.
void GrassRenderer::Upload(Slot& slot)
{
    if (!slot.buffersCreated || !slot.build.usedVertices)
        return;
    // Managed buffers keep their bytes on the CPU: the render thread sends them to the device.
    if (void* out = slot.vertices.Lock(0, slot.build.usedVertices, BufferLock::NoOverwrite)) {
        std::memcpy(out, m_stagingVertices.data(), size_t(slot.build.usedVertices) * sizeof(GrassVertex));
        slot.vertices.Unlock();
    }
    if (uint16_t* out = slot.indices.Lock(BufferLock::NoOverwrite, 0, slot.build.usedIndices)) {
        std::memcpy(out, m_stagingIndices.data(), size_t(slot.build.usedIndices) * sizeof(uint16_t));
        slot.indices.Unlock();
    }
}

void GrassRenderer::AddRangeObject(Slot& slot, uint32_t firstIndex, uint32_t firstVertex, const ClassEntry& entry,
                                   const GrassQuantisation& quantisation)
{
    // Nothing was appended since the range began, for instance when the slot filled up on the
    // first instance of a class, so there is nothing to draw.
    if (slot.build.usedIndices == firstIndex)
        return;
    GrassRenderObj::Range range;
    // The range keeps addresses inside the slot. They stay valid while the pool grows because each
    // slot is a separate heap allocation.
    range.vertices = &slot.vertices;
    range.indices = &slot.indices;
    range.firstIndex = firstIndex;
    range.endIndex = slot.build.usedIndices;
    range.firstVertex = firstVertex;
    range.vertexCount = slot.build.usedVertices - firstVertex;
    slot.objects.push_back(
        new GrassRenderObj(range, m_materials[entry.material], quantisation, slot.column, slot.row, m_declaration));
}

int16_t GrassRenderer::InstanceLight(const Material& material, int32_t column, int32_t row,
                                     const GrassInstance& instance) const
{
    // Materials without the terrain-lit option get the constant 1 instead of a sampled light.
    if (!(material.options & kTerrainLit) || !g_pShaderParams)
        return 1;
    float sun[3];
    g_pShaderParams->GetSunDirWorld(sun);
    const Vec3F at{(float(column * kCell) + instance.position[0]) * 0.01f,
                   (float(row * kCell) + instance.position[1]) * 0.01f, 0.0f};
    // Light is stored as a whole number in steps of 1/300, so a factor of 0.5 becomes 150. The
    // clamp keeps the conversion to 16 bits defined for factors beyond about 109.
    const float light = std::nearbyint(TerrainLightFactor(m_terrain, at, sun) * 300.0f);
    return int16_t(std::clamp(light, -32768.0f, 32767.0f));
}

// Shows the cell again if slots already hold it, otherwise builds it from its records. Only the
// second path takes slots, and it may evict other cells to get them.
void GrassRenderer::BuildCell(int32_t column, int32_t row, float distance)
{
    // The render thread's slot maintenance reads what a build writes.
    std::lock_guard lock(KGE::g_GrassLock);
    bool built = false;
    // No early exit here: every slot of the cell must be shown and stamped, or part of its grass
    // would stay hidden or be evicted early.
    for (const auto& slot : m_slots) {
        if (slot->free || slot->column != column || slot->row != row)
            continue;
        built = true;
        slot->lastUse = g_PresentCount.load();
        for (GrassRenderObj* object : slot->objects) {
            object->Show();
            object->Refresh(distance);
        }
        slot->hidden = false;
    }
    if (built || !m_declaration || m_slots.empty() || column < 0 || row < 0 || column >= m_terrain.GrassTilesAcross() ||
        row >= m_terrain.GrassTilesDown())
        return;

    const std::vector<uint32_t> records = m_terrain.GrassTile(column, row);
    const int32_t density = cv::kr_GrassDensity;
    // Sorting instances by class first makes each class contiguous in a slot, so one render object
    // can cover its range.
    std::vector<std::vector<GrassInstance>> byClass(m_classes.size());
    float boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
    bool any = false;
    for (uint32_t record : records) {
        if (!KeepGrassRecord(record, density))
            continue;
        const KGE::GrassInfo::Object unpacked = KGE::GrassInfo::UnpackRecord(m_terrain, record, column, row);
        if (unpacked.classIndex >= m_classes.size())
            continue;
        GrassInstance instance;
        // Positions are kept relative to the cell's corner; the column and row passed to the
        // render object say where the cell lies.
        instance.position[0] = float(unpacked.position.x - column * kCell);
        instance.position[1] = float(unpacked.position.y - row * kCell);
        instance.position[2] = float(unpacked.position.z);
        instance.scale = unpacked.scale;
        instance.axis[0] = unpacked.axis.x;
        instance.axis[1] = unpacked.axis.y;
        instance.axis[2] = unpacked.axis.z;
        instance.angle = unpacked.angle;
        instance.classIndex = unpacked.classIndex;
        for (int i = 0; i < 3; ++i) {
            // The first instance sets the box. Growing it from the initial zeros would stretch it
            // to the cell's corner.
            boxMin[i] = any ? std::min(boxMin[i], instance.position[i]) : instance.position[i];
            boxMax[i] = any ? std::max(boxMax[i], instance.position[i]) : instance.position[i];
        }
        any = true;
        byClass[instance.classIndex].push_back(instance);
    }
    if (!any)
        return;
    float radius = 0;
    for (size_t c = 0; c < m_classes.size(); ++c)
        if (!byClass[c].empty() && m_classes[c].mesh)
            radius = std::max(radius, m_classes[c].mesh->radius);
    // Zero means none of the classes present has a mesh of any extent, so the cell takes no slot.
    if (radius == 0)
        return;
    // One quantisation serves the whole cell, so instances that end up in different slots are
    // encoded alike.
    const GrassQuantisation quantisation = GrassQuantisation::FromBox(boxMin, boxMax);
    const uint32_t tintMinimum = uint32_t(int32_t(cv::kr_GrassColorPercentMin));
    const uint32_t tintMaximum = uint32_t(int32_t(cv::kr_GrassColorPercentMax));

    std::vector<Slot*> used;
    Slot* current = nullptr;
    uint32_t firstIndex = 0, firstVertex = 0;
    bool stopped = false;
    // The next free slot becomes the cell's; false (and the build stops) when none is left.
    const auto takeNext = [&] {
        // On failure current becomes null, which also makes the closing steps after the loops skip
        // a slot that does not exist.
        current = GetFreeSlot();
        if (!current) {
            stopped = true;
            return false;
        }
        TakeSlot(*current, column, row);
        used.push_back(current);
        firstIndex = firstVertex = 0;
        return true;
    };
    for (size_t c = 0; c < m_classes.size() && !stopped; ++c) {
        const ClassEntry& entry = m_classes[c];
        if (byClass[c].empty() || !entry.mesh)
            continue;
        const Material& material = m_materials[entry.material];
        for (const GrassInstance& instance : byClass[c]) {
            // The first slot is taken only once there is an instance to place, so a cell with
            // nothing to draw evicts nobody.
            if (!current && !takeNext())
                break;
            const int16_t light = InstanceLight(material, column, row, instance);
            if (AppendGrassInstance(current->build, instance, *entry.mesh, quantisation, light, tintMinimum,
                                    tintMaximum))
                continue;
            // A mesh too large for an empty slot fits no other slot either.
            if (current->build.usedVertices == 0)
                continue;
            // The slot is full: what it took of this class becomes an object, and a new slot
            // carries on with the running bounds.
            AddRangeObject(*current, firstIndex, firstVertex, entry, quantisation);
            Upload(*current);
            const GrassSlotBuild bounds = current->build;
            // If no slot is left the build ends here, but the slots already filled are kept and
            // the cell shows the part that fitted.
            if (!takeNext())
                break;
            current->build.CopyBounds(bounds);
            AppendGrassInstance(current->build, instance, *entry.mesh, quantisation, light, tintMinimum, tintMaximum);
        }
        if (current) {
            // Closes the range of this class; the next one starts where it ended. If the slot now
            // holds 600 indices and 400 vertices, the next class's range begins at index 600 and
            // vertex 400.
            AddRangeObject(*current, firstIndex, firstVertex, entry, quantisation);
            firstIndex = current->build.usedIndices;
            firstVertex = current->build.usedVertices;
        }
    }
    if (current)
        Upload(*current);
    if (used.empty())
        return;
    // Bounds were carried from slot to slot, so the last slot's cover the whole cell. They are
    // copied back so that each object of the cell has the same ones.
    const GrassSlotBuild bounds = used.back()->build;
    const float centre[2] = {(float(column * kCell) + kCell / 2) * 0.01f, (float(row * kCell) + kCell / 2) * 0.01f};
    for (Slot* slot : used) {
        slot->build.CopyBounds(bounds);
        for (GrassRenderObj* object : slot->objects) {
            object->SetBounds(slot->build);
            object->Refresh(distance);
            // Objects join the grid last, once their geometry is uploaded and their bounds are
            // set.
            m_grid.AddObject(object, centre);
        }
    }
}

// Covers columns and rows from the given corner up to but not including corner + size: column 4
// with size 2 means 4 and 5. Hidden slots keep their geometry, so BuildCell can show them without
// rebuilding, but they are not stamped and so age towards eviction.
void GrassRenderer::HideCells(int32_t column, int32_t row, int32_t size)
{
    std::lock_guard lock(KGE::g_GrassLock);
    for (const auto& slot : m_slots) {
        if (slot->free || slot->hidden || slot->column < column || slot->column >= column + size || slot->row < row ||
            slot->row >= row + size)
            continue;
        for (GrassRenderObj* object : slot->objects)
            object->Hide();
        slot->hidden = true;
    }
}

// Empties every slot of the cell but leaves the device buffers in place for the next one. Objects
// are gathered under the lock first, then taken out of the grid and only after that deleted or
// handed to the collector. A cell without slots is left as it is.
void GrassRenderer::ReleaseCell(int32_t column, int32_t row, bool deferDelete)
{
    std::vector<GrassRenderObj*> objects;
    {
        std::lock_guard lock(KGE::g_GrassLock);
        for (const auto& slot : m_slots) {
            if (slot->free || slot->column != column || slot->row != row)
                continue;
            objects.insert(objects.end(), slot->objects.begin(), slot->objects.end());
            slot->objects.clear();
            slot->build = GrassSlotBuild();
            slot->hidden = false;
            slot->free = true;
        }
    }
    for (GrassRenderObj* object : objects) {
        m_grid.RemoveObject(object);
        if (deferDelete)
            RenderObjGC::Add(object);
        else
            delete object;
    }
}

void GrassRenderer::ApplyChangedCells()
{
    std::lock_guard lock(KGE::g_GrassLock);
    std::vector<std::pair<int32_t, int32_t>> changed;
    KGE::GrassInfo::TakeChangedTiles(m_terrain, changed);
    // Releasing is enough: BuildCell finds no slot for the cell the next time it is asked for and
    // reads the new records.
    for (const auto& [column, row] : changed)
        ReleaseCell(column, row, true);
}

void GrassRenderer::UpdateSlots(const std::function<void()>& flushFrames)
{
    {
        std::lock_guard lock(KGE::g_GrassLock);
        for (const auto& slot : m_slots) {
            if (slot->free)
                continue;
            for (GrassRenderObj* object : slot->objects)
                slot->lastUse = std::max(slot->lastUse, object->GetLastDrawnFrame());
        }
    }
    // Only the two buffer sizes trigger a rebuild; a changed slot count is picked up when one of
    // them changes as well.
    if (cv::kr_GrassVertexBufferSize == m_vertexBufferKb && cv::kr_GrassIndexBufferSize == m_indexBufferKb)
        return;
    // The flush may wait for the frame builder, which builds grass under the grass lock.
    if (flushFrames)
        flushFrames();
    std::lock_guard lock(KGE::g_GrassLock);
    // Deletes the render objects at once, which relies on the flush above having finished the
    // frames that use them. The new capacities must then be in place before CreateSlots reads
    // them.
    OnLostDevice();
    AllocateStaging();
    DeleteSlots();
    CreateSlots();
}

// Deletes the objects before releasing the buffers they refer to. The slots themselves stay, with
// their capacities, for OnResetDevice to fill again.
void GrassRenderer::OnLostDevice()
{
    std::lock_guard lock(KGE::g_GrassLock);
    for (const auto& slot : m_slots)
        if (!slot->free)
            ReleaseCell(slot->column, slot->row, false);
    for (const auto& slot : m_slots) {
        slot->vertices.Release();
        slot->indices.Release();
        slot->buffersCreated = false;
    }
}

// Restores empty buffers only; the grass returns as BuildCell is called for each cell. A slot
// whose buffers fail is left unused, and the reset still reports success.
bool GrassRenderer::OnResetDevice(int)
{
    std::lock_guard lock(KGE::g_GrassLock);
    for (const auto& slot : m_slots)
        CreateSlotBuffers(*slot);
    return true;
}

} // namespace KR

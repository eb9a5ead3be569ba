#pragma once
// The grass around the camera: the map's decoration records of a cell become static geometry in a
// fixed pool of buffer slots, class by class, each contiguous range of one class a render object in
// the terrain's patch grid. Slots are taken back least recently drawn first. Built on the frame
// builder for the main view; maintained once per frame on the render thread.
#include "KR/dev/device/krDeviceLostRestorer.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/terrain/trGrassGeometry.h"
#include "KSL/mem/memStatsSender.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace KGE {
class Terrain;
}
namespace plat {
class GfxVertexDecl;
}

namespace KR {

class GrassRenderObj;
class TerrainPatchGrid;

// A grass class as the game describes it: the material of its idle state and its mesh (null when
// the mesh is of a kind grass cannot draw).
struct GrassClassSource {
    Material material;
    std::shared_ptr<const MeshProperties> mesh;
};

class GrassRenderer final : public KSL::StatsSender, public DeviceLostRestorer {
public:
    struct ClassEntry {
        uint8_t material = 0;
        std::shared_ptr<const MeshProperties> mesh;
    };

    struct Slot {
        bool free = true;
        int32_t column = -1, row = -1;
        bool hidden = false;
        IndexBuffer indices;
        VertexBuffer vertices{"GrassSlot"};
        GrassSlotBuild build;
        uint32_t vertexCapacity = 0, indexCapacity = 0;
        bool buffersCreated = false;
        std::vector<GrassRenderObj*> objects;
        uint32_t lastUse = 0;
    };

    // `classes` in the order of the game's grass classes.
    GrassRenderer(KGE::Terrain& terrain, TerrainPatchGrid& grid, const std::vector<GrassClassSource>& classes);
    ~GrassRenderer() override;

    // Builder: makes sure the grass of a cell is built and shown; `distance` is the camera's
    // distance to the cell's patch record (metres).
    void BuildCell(int32_t column, int32_t row, float distance);
    // Builder: hides the built cells of a block of size x size cells.
    void HideCells(int32_t column, int32_t row, int32_t size);
    // Frees the slots of a cell; its objects leave the patch grid and are deleted now or through the
    // render-object collector.
    void ReleaseCell(int32_t column, int32_t row, bool deferDelete);
    // Builder, once per built frame: the cells whose records changed are released, to be built again.
    void ApplyChangedCells();
    // Render thread, once per frame: slots drawn recently count as used then; changed buffer sizes
    // rebuild every slot after the frames were flushed.
    void UpdateSlots(const std::function<void()>& flushFrames);

    void OnLostDevice() override;
    bool OnResetDevice(int pass) override;
    int GetStats(float, int, int, char*, int) override { return 0; }

    size_t SlotCount() const { return m_slots.size(); }
    const Slot& GetSlot(size_t index) const { return *m_slots[index]; }
    const std::vector<ClassEntry>& Classes() const { return m_classes; }
    const std::vector<Material>& Materials() const { return m_materials; }

private:
    void AllocateStaging();
    void CreateSlots();
    void CreateSlotBuffers(Slot& slot);
    void DeleteSlots();
    Slot* GetFreeSlot();
    void TakeSlot(Slot& slot, int32_t column, int32_t row);
    void Upload(Slot& slot);
    void AddRangeObject(Slot& slot, uint32_t firstIndex, uint32_t firstVertex, const ClassEntry& entry,
                        const GrassQuantisation& quantisation);
    int16_t InstanceLight(const Material& material, int32_t column, int32_t row, const GrassInstance& instance) const;

    KGE::Terrain& m_terrain;
    TerrainPatchGrid& m_grid;
    std::vector<ClassEntry> m_classes;
    std::vector<Material> m_materials;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<GrassVertex> m_stagingVertices;
    std::vector<uint16_t> m_stagingIndices;
    // The settings' values in use, as given, and the capacities they give a slot.
    int32_t m_vertexBufferKb = 0, m_indexBufferKb = 0;
    uint32_t m_vertexCapacity = 0, m_indexCapacity = 0;
    plat::GfxVertexDecl* m_declaration = nullptr;
};

} // namespace KR

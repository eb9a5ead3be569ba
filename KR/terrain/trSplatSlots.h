#pragma once
// The index lists of the splat layers near the camera: for every (patch, layer) pair within the
// splat radius the triangles of the cells where the layer has weight, kept in fixed pools of index
// buffers of seven sizes. The frame builder produces a few lists a frame into a staging area, the
// device thread uploads them into the slots; slots are reused by distance from the camera.
#include "KR/terrain/trTerrainSplat.h"

#include <array>
#include <atomic>
#include "KR/dev/device/krDeviceLostRestorer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat {
class GfxBuffer;
class GfxDevice;
} // namespace plat

namespace KR {

class SplatSlots final : public DeviceLostRestorer {
public:
    // blurRadii: one per layer, negative for a layer whose terrain type is not defined. The slot
    // classes are sized for the splat radius of `bakedBlendEnd` metres.
    SplatSlots(plat::GfxDevice* device, int32_t patchColumns, int32_t patchRows, int32_t baseLayer,
               std::vector<int32_t> blurRadii, int32_t bakedBlendEnd);
    ~SplatSlots() override;
    SplatSlots(const SplatSlots&) = delete;
    SplatSlots& operator=(const SplatSlots&) = delete;

    // Around a device reset: the slots' buffers released (no list is produced meanwhile), then made
    // again with every slot free.
    void ReleaseSlots();
    void RestoreSlots();
    void OnLostDevice() override { ReleaseSlots(); }
    bool OnResetDevice(int) override;

    // Device thread: every layer but the base one may need a list in the patch again; the slots it
    // held are freed.
    void UpdatePatchLayers(int32_t column, int32_t row);
    // Frame builder, once a frame: lists for the pairs within `bakedBlendEnd` + 32 metres of the
    // camera (x, y in metres) that hold none, as far as the staging area and the free slots allow.
    void ProduceIndexLists(const TerrainSplat::TypeGrid& grid, float x, float y, float bakedBlendEnd);
    // Device thread, at the start of the frame's device work: the produced lists into their slots.
    void UploadIndexLists();

    bool FindIndexSlot(int32_t column, int32_t row, int32_t layer, plat::GfxBuffer*& buffer, uint32_t& count) const;
    bool IsLayerPresent(int32_t column, int32_t row, int32_t layer) const;
    // Held while drawing with the slots; their release waits for it.
    std::mutex& DrawLock() { return m_drawLock; }

    const std::array<TerrainSplat::SlotClass, TerrainSplat::kSlotClasses>& Classes() const { return m_classes; }
    // "allocated ... megabytes in ... index buffers" and, per class, the slots holding a patch within
    // the radius of a camera at (x, y) metres.
    std::string GetStats(float x, float y, float bakedBlendEnd) const;

private:
    struct Slot {
        int32_t key = -1;
        uint32_t count = 0;
        plat::GfxBuffer* buffer = nullptr;
    };

    int32_t Key(int32_t column, int32_t row, int32_t layer) const;
    float SlotDistanceSquared(const Slot& slot, float x, float y) const;
    // The free slots and those beyond the radius of each class, nearest first.
    void SelectSlotCandidates(float x, float y, float radius);
    // A slot of the smallest class that takes n indices and has a candidate left; -1 when none.
    int32_t TakeSlot(int32_t indices);
    void FreeSlot(int32_t slot);

    plat::GfxDevice* m_device;
    int32_t m_patchColumns, m_patchRows, m_layers, m_baseLayer;
    std::vector<int32_t> m_blurRadii;
    std::vector<std::vector<uint16_t>> m_kernels; // by layer, empty without a terrain type
    std::array<TerrainSplat::SlotClass, TerrainSplat::kSlotClasses> m_classes;
    std::array<int32_t, TerrainSplat::kSlotClasses> m_classFirst{};
    // Set when a pair may need a list, cleared when it turned out to have none; the builder clears
    // and the renderer reads them.
    std::unique_ptr<std::atomic<uint8_t>[]> m_present;
    std::vector<Slot> m_slots;
    std::unordered_map<int32_t, int32_t> m_slotOfKey;
    std::array<std::vector<int32_t>, TerrainSplat::kSlotClasses> m_candidates;

    // Records {key, slot, count, count indices}; the write offset is -1 while the slots are released.
    std::vector<uint8_t> m_staging;
    int32_t m_writeOffset = -1;
    std::vector<uint8_t> m_weights;
    std::vector<uint16_t> m_indices;
    // Taken in this order: the draw lock, then the staging lock.
    std::mutex m_drawLock;
    mutable std::mutex m_stagingLock;
};

} // namespace KR

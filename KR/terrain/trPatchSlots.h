#pragma once
// The vertices of the full-resolution patches near the camera: a fixed pool of small buffers, each
// holding one patch's 289 packed ground vertices, given to the patches within the near radius and
// reused by distance. Patches beyond it have no buffer; the level-of-detail blocks draw them.
#include "KR/dev/device/krDeviceLostRestorer.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace KGE {
class Terrain;
}
namespace plat {
class GfxBuffer;
class GfxDevice;
} // namespace plat

namespace KR {

class PatchSlots final : public DeviceLostRestorer {
public:
    // The near radius in whole metres for the given level-of-detail distances (metres).
    static int32_t NearRadius(float lodTolerance, float lod2Distance);
    // Slots enough for the patches in reach of the radius, and never more than the map's patches.
    static int32_t SlotCount(int32_t nearRadius, int32_t patches);

    PatchSlots(plat::GfxDevice* device, int32_t patchColumns, int32_t patchRows, int32_t nearRadius);
    ~PatchSlots() override;
    PatchSlots(const PatchSlots&) = delete;
    PatchSlots& operator=(const PatchSlots&) = delete;

    // Device thread, once a frame with the camera of the frame (metres): every patch whose 2 x 2
    // block lies within the radius gets a filled slot, as far as the slots beyond it allow. Fills
    // read the heights under the grass lock.
    void EnsureFarPatches(float x, float y, const KGE::Terrain& terrain);
    // The patch's buffer, or null without one.
    plat::GfxBuffer* FindFarSlot(int32_t column, int32_t row) const;
    // After height edits: the patch's slot is filled again the next time it is near.
    void InvalidateFarSlot(int32_t column, int32_t row);
    // Around a device reset: the buffers released, then made again with every slot free.
    void ReleaseFarSlots();
    void RestoreFarSlots();
    void OnLostDevice() override { ReleaseFarSlots(); }
    bool OnResetDevice(int) override;

    int32_t Count() const { return int32_t(m_slots.size()); }
    int32_t Radius() const { return m_radius; }

private:
    struct Slot {
        int32_t key = -1;
        bool filled = false;
        plat::GfxBuffer* buffer = nullptr;
    };

    float BlockDistanceSquared(int32_t key, float x, float y) const;
    void Fill(Slot& slot, int32_t column, int32_t row, const KGE::Terrain& terrain);

    plat::GfxDevice* m_device;
    int32_t m_patchColumns, m_patchRows, m_radius;
    std::vector<Slot> m_slots;
    std::unordered_map<int32_t, int32_t> m_slotOfKey;
    std::vector<int32_t> m_candidates;
    std::vector<float> m_distances;
};

} // namespace KR

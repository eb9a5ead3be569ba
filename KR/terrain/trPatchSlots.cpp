/*
 * Shares a fixed pool of vertex buffers among the terrain patches around the camera.
 * EnsureFarPatches, run each frame, walks the patches in reach, gives one without a slot the
 * farthest slot outside the radius and writes its vertices; FindFarSlot then looks the buffer up.
 * A slot's key, row * columns + column, and the map m_slotOfKey must agree, so both are changed
 * together. A device reset empties both, and the next EnsureFarPatches fills slots anew.
 */
#include "KR/terrain/trPatchSlots.h"

#include "KGE/map/terrain/geGrassInfo.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/terrain/trTerrainVb.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crRenderLog.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxResources.h"

#include <algorithm>

namespace KR {

namespace {

constexpr float kPatchMetres = 32.0f;
constexpr uint32_t kSlotBytes = TerrainVb::kPatchVertices * 4;
// Squared metres, so 100 km: it sorts free slots behind the held ones, and EnsureFarPatches takes
// from the back.
constexpr float kFreeSlotDistance = 1e10f;

} // namespace

int32_t PatchSlots::NearRadius(float lodTolerance, float lod2Distance)
{
    // The fraction is cut off: 10.5 + 100 + 32 gives 142.
    return int32_t(lodTolerance + lod2Distance + 32.0f);
}

int32_t PatchSlots::SlotCount(int32_t nearRadius, int32_t patches)
{
    // A radius of 100 gives 131 / 32 = 4, a side of 7 patches and 3 * 49 / 2 = 73 slots, half as
    // many again as the square holds.
    const int64_t side = 2 * int64_t((nearRadius + 31) / 32) - 1;
    // A script's large distance would otherwise ask for tens of thousands of buffers.
    return int32_t(std::clamp<int64_t>(3 * side * side / 2, 1, std::max(patches, 1)));
}

PatchSlots::PatchSlots(plat::GfxDevice* device, int32_t patchColumns, int32_t patchRows, int32_t nearRadius)
    : DeviceLostRestorer(2),
      m_device(device),
      m_patchColumns(patchColumns),
      m_patchRows(patchRows),
      m_radius(nearRadius),
      m_slots(size_t(SlotCount(nearRadius, patchColumns * patchRows)))
{
    RestoreFarSlots();
}

PatchSlots::~PatchSlots()
{
    Unregister();
    ReleaseFarSlots();
}

bool PatchSlots::OnResetDevice(int)
{
    RestoreFarSlots();
    // Without a device there is nothing to make, which counts as success.
    return !m_device || std::all_of(m_slots.begin(), m_slots.end(), [](const Slot& slot) { return slot.buffer; });
}

void PatchSlots::RestoreFarSlots()
{
    for (Slot& slot : m_slots) {
        slot.key = -1;
        slot.filled = false;
        // A buffer still held is kept, so a second call only makes those that are missing.
        if (slot.buffer || !m_device)
            continue;
        if (plat::GfxFailed(m_device->CreateVertexBuffer(kSlotBytes,
                                                         plat::GfxUsage::Dynamic | plat::GfxUsage::WriteOnly,
                                                         plat::GfxPool::Default, &slot.buffer))) {
            KSL_ERROR(KSL::g_catKR, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "trTerrainVb", __LINE__,
                      "DEFAULT", "DYNAMIC+WRITEONLY", kSlotBytes / 1024);
            g_bResourceFailure = true;
        }
    }
    m_slotOfKey.clear();
}

void PatchSlots::ReleaseFarSlots()
{
    for (Slot& slot : m_slots) {
        if (slot.buffer)
            slot.buffer->Release();
        slot = {};
    }
    m_slotOfKey.clear();
}

float PatchSlots::BlockDistanceSquared(int32_t key, float x, float y) const
{
    if (key < 0)
        return kFreeSlotDistance;
    // The 2 x 2 block of patches the patch belongs to.
    const float left = kPatchMetres * float(key % m_patchColumns / 2 * 2);
    // On a map 20 patches wide, key 45 is column 5, row 2; its block starts at column 4, row 2, so
    // left is 128 and top 64.
    const float top = kPatchMetres * float(key / m_patchColumns / 2 * 2);
    // Zero along an axis where the camera is within the block's span, so a camera above the block
    // is at distance 0.
    const float dx = std::max({left - x, 0.0f, x - (left + 2 * kPatchMetres)});
    const float dy = std::max({top - y, 0.0f, y - (top + 2 * kPatchMetres)});
    return dx * dx + dy * dy;
}

void PatchSlots::Fill(Slot& slot, int32_t column, int32_t row, const KGE::Terrain& terrain)
{
    // Set before the lock is tried, so a slot that cannot be written is not tried again each
    // frame.
    slot.filled = true;
    void* bytes = nullptr;
    if (!slot.buffer || plat::GfxFailed(slot.buffer->Lock(0, kSlotBytes, &bytes, plat::GfxLock::Discard)))
        return;
    TerrainVb::BuildFarPatchVertices(column, row, terrain, static_cast<uint32_t*>(bytes));
    if (plat::GfxFailed(slot.buffer->Unlock()))
        KSL_ERROR(KSL::g_catKR, "VertexBuffer unlock failed");
}

void PatchSlots::EnsureFarPatches(float x, float y, const KGE::Terrain& terrain)
{
    // The heights change on the script thread under the game lock, then the grass lock, then the map
    // lock; the frame builder builds grass under the grass lock. Fills read them under the grass lock,
    // taken once a call and only when a slot is filled: this thread holds no other lock here and
    // takes none but a buffer's own under it, so no order is inverted.
    std::unique_lock heights(KGE::g_GrassLock, std::defer_lock);
    const auto fill = [&](Slot& slot, int32_t column, int32_t row) {
        if (!heights.owns_lock())
            heights.lock();
        Fill(slot, column, row, terrain);
    };
    const float radius = float(m_radius);
    // One patch beyond the radius on each side.
    const auto first = [](float v) { return -int32_t(-v / kPatchMetres) - 1; };
    // A span from 100 to 300 metres gives patches 2 to 10. The extra patch matters because a block
    // may be in reach when only its nearer half is.
    const auto last = [](float v) { return int32_t(v / kPatchMetres) + 1; };
    const int32_t x0 = std::max(first(x - radius), 0), x1 = std::min(last(x + radius), m_patchColumns - 1);
    const int32_t y0 = std::max(first(y - radius), 0), y1 = std::min(last(y + radius), m_patchRows - 1);
    bool candidatesSelected = false;
    for (int32_t row = y0; row <= y1; ++row)
        for (int32_t column = x0; column <= x1; ++column) {
            const int32_t key = row * m_patchColumns + column;
            if (BlockDistanceSquared(key, x, y) > radius * radius)
                continue;
            const auto found = m_slotOfKey.find(key);
            if (found != m_slotOfKey.end()) {
                Slot& slot = m_slots[size_t(found->second)];
                // Invalidated since it was filled: the same slot is written again in place.
                if (!slot.filled)
                    fill(slot, column, row);
                continue;
            }
            // The slots are ranked once a call, and only when a patch lacks one. Those within the
            // radius are left out, so no patch in reach loses its buffer to another.
            if (!candidatesSelected) {
                candidatesSelected = true;
                m_distances.resize(m_slots.size());
                m_candidates.clear();
                for (size_t i = 0; i < m_slots.size(); ++i) {
                    m_distances[i] = BlockDistanceSquared(m_slots[i].key, x, y);
                    if (m_distances[i] > radius * radius)
                        m_candidates.push_back(int32_t(i));
                }
                std::stable_sort(m_candidates.begin(), m_candidates.end(),
                                 [&](int32_t a, int32_t b) { return m_distances[size_t(a)] < m_distances[size_t(b)]; });
            }
            // Free slots first, then the farthest; none left ends the call until the next frame.
            if (m_candidates.empty())
                return;
            const int32_t taken = m_candidates.back();
            m_candidates.pop_back();
            Slot& slot = m_slots[size_t(taken)];
            // The former patch loses its entry, so FindFarSlot no longer gives it this buffer.
            if (slot.key >= 0)
                m_slotOfKey.erase(slot.key);
            slot.key = key;
            m_slotOfKey[key] = taken;
            fill(slot, column, row);
        }
}

plat::GfxBuffer* PatchSlots::FindFarSlot(int32_t column, int32_t row) const
{
    const auto found = m_slotOfKey.find(row * m_patchColumns + column);
    return found == m_slotOfKey.end() ? nullptr : m_slots[size_t(found->second)].buffer;
}

// Only the mark is cleared: until the refill, FindFarSlot still returns the buffer with the old
// heights.
void PatchSlots::InvalidateFarSlot(int32_t column, int32_t row)
{
    const auto found = m_slotOfKey.find(row * m_patchColumns + column);
    if (found != m_slotOfKey.end())
        m_slots[size_t(found->second)].filled = false;
}

} // namespace KR

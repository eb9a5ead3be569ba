/*
 * Builds, uploads and looks up index lists for pairs of patch and splat layer near the camera.
 * ProduceIndexLists computes missing lists and appends them with their chosen slots to a staging
 * area; UploadIndexLists later copies them into the index buffers and only then assigns the slots.
 * UpdatePatchLayers marks a patch's layers as wanted again, and a layer found to have no weight is
 * unmarked so it is not computed every frame. The staging lock guards the area and the slot table
 * between the threads, and m_writeOffset tells whether producing is allowed (0 or more) or stopped
 * (-1).
 */
#include "KR/terrain/trSplatSlots.h"

#include "KR/dev/device/krRenderDevice.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/math/crTruncToInt.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxResources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace KR {

namespace {

constexpr int32_t kPatchCells = 16;
constexpr float kPatchMetres = 32.0f;
// Eight full lists and their headers: about four records beyond the one being written.
constexpr size_t kStagingBytes = 8 * TerrainSplat::kLargestSlotIndices + 48;
constexpr size_t kHeaderBytes = 12;
// Two bytes an index. Producing stops when less than this is free, so the next list fits whatever
// its length up to the largest.
constexpr size_t kFullRecordBytes = 2 * TerrainSplat::kLargestSlotIndices + kHeaderBytes;

// Stands before each record's indices. Records follow one another without padding, so headers are
// copied with memcpy and not read in place.
struct RecordHeader {
    int32_t key, slot;
    uint32_t count;
};

} // namespace

// m_layers takes the size of blurRadii before the list is moved away, which relies on m_layers
// being declared before m_blurRadii. The flags in m_present start at 0, so no list is built until
// UpdatePatchLayers has been called for a patch.
SplatSlots::SplatSlots(plat::GfxDevice* device, int32_t patchColumns, int32_t patchRows, int32_t baseLayer,
                       std::vector<int32_t> blurRadii, int32_t bakedBlendEnd)
    : DeviceLostRestorer(2),
      m_device(device),
      m_patchColumns(patchColumns),
      m_patchRows(patchRows),
      m_layers(int32_t(blurRadii.size())),
      m_baseLayer(baseLayer),
      m_blurRadii(std::move(blurRadii)),
      m_classes(TerrainSplat::SlotClasses(bakedBlendEnd)),
      m_present(new std::atomic<uint8_t>[size_t(patchColumns) * size_t(patchRows) * size_t(m_layers)]()),
      m_staging(kStagingBytes)
{
    for (int32_t radius : m_blurRadii)
        m_kernels.push_back(radius >= 0 ? TerrainSplat::BuildBlurKernel(radius) : std::vector<uint16_t>());
    int32_t total = 0;
    for (int32_t j = 0; j < TerrainSplat::kSlotClasses; ++j) {
        // Each class's slots lie together in m_slots: counts of 10, 20 and 30 would start at 0, 10
        // and 30.
        m_classFirst[size_t(j)] = total;
        total += m_classes[size_t(j)].count;
    }
    m_slots.resize(size_t(total));
    RestoreSlots();
}

SplatSlots::~SplatSlots()
{
    Unregister();
    ReleaseSlots();
}

int32_t SplatSlots::Key(int32_t column, int32_t row, int32_t layer) const
{
    // With 20 columns and 4 layers, column 3, row 2, layer 1 gives 43 * 4 + 1 = 173; dividing by 4
    // gives patch 43 back.
    return (row * m_patchColumns + column) * m_layers + layer;
}

bool SplatSlots::OnResetDevice(int)
{
    RestoreSlots();
    return !m_device || std::all_of(m_slots.begin(), m_slots.end(), [](const Slot& slot) { return slot.buffer; });
}

void SplatSlots::RestoreSlots()
{
    std::lock_guard staging(m_stagingLock);
    for (int32_t j = 0; j < TerrainSplat::kSlotClasses; ++j) {
        const uint32_t bytes = uint32_t(m_classes[size_t(j)].indices) * 2;
        for (int32_t i = 0; i < m_classes[size_t(j)].count; ++i) {
            Slot& slot = m_slots[size_t(m_classFirst[size_t(j)] + i)];
            slot.key = -1;
            slot.count = 0;
            if (slot.buffer || !m_device)
                continue;
            const plat::GfxResult result =
                m_device->CreateIndexBuffer(bytes, plat::GfxUsage::Dynamic | plat::GfxUsage::WriteOnly,
                                            plat::GfxFormat::Index16, plat::GfxPool::Default, &slot.buffer);
            if (plat::GfxFailed(result)) {
                KSL_ERROR(KSL::g_catKR, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", "trTerrainSplat",
                          __LINE__, "DEFAULT", "DYNAMIC+WRITEONLY", bytes / 1024);
                g_bResourceFailure = true;
            }
        }
    }
    m_writeOffset = 0;
}

void SplatSlots::ReleaseSlots()
{
    std::lock_guard draw(m_drawLock);
    std::lock_guard staging(m_stagingLock);
    // Drops the staged records, whose slots are reset below, and stops ProduceIndexLists until
    // RestoreSlots. The marks in m_present stay, so the lists are built again afterwards.
    m_writeOffset = -1;
    for (Slot& slot : m_slots) {
        if (slot.buffer)
            slot.buffer->Release();
        slot = {};
    }
    m_slotOfKey.clear();
}

// The caller holds the staging lock.
void SplatSlots::FreeSlot(int32_t slot)
{
    Slot& held = m_slots[size_t(slot)];
    const auto found = m_slotOfKey.find(held.key);
    // A pair listed twice before an upload leaves its older slot behind: only its own entry goes.
    if (found != m_slotOfKey.end() && found->second == slot)
        m_slotOfKey.erase(found);
    held.key = -1;
    held.count = 0;
}

void SplatSlots::UpdatePatchLayers(int32_t column, int32_t row)
{
    std::lock_guard staging(m_stagingLock);
    for (int32_t layer = 0; layer < m_layers; ++layer) {
        // The base layer's mark thus stays 0 and it never gets a list.
        if (layer == m_baseLayer)
            continue;
        const int32_t key = Key(column, row, layer);
        m_present[size_t(key)] = 1;
        const auto found = m_slotOfKey.find(key);
        if (found != m_slotOfKey.end())
            FreeSlot(found->second);
    }
}

float SplatSlots::SlotDistanceSquared(const Slot& slot, float x, float y) const
{
    if (slot.key < 0)
        return TerrainSplat::kFreeSlotDistance;
    const int32_t patch = slot.key / m_layers;
    return TerrainSplat::PatchDistanceSquared(patch % m_patchColumns, patch / m_patchColumns, x, y);
}

void SplatSlots::SelectSlotCandidates(float x, float y, float radius)
{
    for (int32_t j = 0; j < TerrainSplat::kSlotClasses; ++j) {
        std::vector<float> distances(size_t(m_classes[size_t(j)].count));
        for (size_t i = 0; i < distances.size(); ++i)
            distances[i] = SlotDistanceSquared(m_slots[size_t(m_classFirst[size_t(j)]) + i], x, y);
        // Candidates count from the start of their class; TakeSlot adds m_classFirst.
        m_candidates[size_t(j)] = TerrainSplat::SelectSlotCandidates(distances, radius);
    }
}

int32_t SplatSlots::TakeSlot(int32_t indices)
{
    // Going from the last class to the first finds the smallest fit as long as the classes run
    // from large to small. A class without candidates passes the request on to the one before it.
    for (int32_t j = TerrainSplat::kSlotClasses - 1; j >= 0; --j) {
        std::vector<int32_t>& candidates = m_candidates[size_t(j)];
        if (m_classes[size_t(j)].indices < indices || candidates.empty())
            continue;
        const int32_t slot = m_classFirst[size_t(j)] + candidates.back();
        candidates.pop_back();
        return slot;
    }
    return -1;
}

void SplatSlots::ProduceIndexLists(const TerrainSplat::TypeGrid& grid, float x, float y, float bakedBlendEnd)
{
    if (bakedBlendEnd == 0.0f || m_layers == 0)
        return;
    const float radius = bakedBlendEnd + 32.0f;
    // One patch beyond the radius on each side.
    // Patch indices of any position and blend distance the settings give, held far past every map.
    const auto patch = [](float v) { return std::clamp(KSL::SaturateToInt32(v / kPatchMetres), -1 << 30, 1 << 30); };
    const auto first = [&](float v) { return -patch(-v) - 1; };
    const auto last = [&](float v) { return patch(v) + 1; };
    const int32_t x0 = std::max(first(x - radius), 0), x1 = std::min(last(x + radius), m_patchColumns - 1);
    const int32_t y0 = std::max(first(y - radius), 0), y1 = std::min(last(y + radius), m_patchRows - 1);
    const int32_t bc = grid.cellsPerPatch, stride = bc + 1;
    m_weights.resize(size_t(stride) * size_t(stride));

    std::lock_guard staging(m_stagingLock);
    // Nothing is built while the slots are released, or while lists from earlier calls leave no
    // room because UploadIndexLists has not emptied the area.
    if (m_writeOffset < 0 || m_staging.size() - size_t(m_writeOffset) < kFullRecordBytes)
        return;
    bool candidatesSelected = false;
    for (int32_t row = y0; row <= y1; ++row)
        for (int32_t column = x0; column <= x1; ++column) {
            if (TerrainSplat::PatchDistanceSquared(column, row, x, y) > radius * radius)
                continue;
            for (int32_t layer = 0; layer < m_layers; ++layer) {
                const int32_t key = Key(column, row, layer);
                // A staged pair is not in m_slotOfKey yet, so its list is built again if this runs
                // twice before an upload.
                if (!m_present[size_t(key)] || m_slotOfKey.count(key))
                    continue;
                std::fill(m_weights.begin(), m_weights.end(), uint8_t(0));
                const bool listed =
                    !m_kernels[size_t(layer)].empty() &&
                    TerrainSplat::BuildWeightMap(grid, column, row, uint8_t(layer), m_blurRadii[size_t(layer)],
                                                 m_kernels[size_t(layer)], m_weights.data(), stride) &&
                    // The lists address the patch's 17 x 17 vertices: weights of other grids are
                    // read cell by vertex as they lie.
                    TerrainSplat::BuildLayerIndices(m_weights.data(), stride, m_indices) && !m_indices.empty();
                // No kernel, no weight or no triangle all end here; the mark stays cleared until
                // UpdatePatchLayers sets it.
                if (!listed) {
                    m_present[size_t(key)] = 0;
                    continue;
                }
                if (!candidatesSelected) {
                    SelectSlotCandidates(x, y, radius);
                    candidatesSelected = true;
                }
                const int32_t slot = TakeSlot(int32_t(m_indices.size()));
                // No slot left outside the radius is big enough; the mark stays, so a later frame
                // tries again.
                if (slot < 0)
                    return;
                // The slot itself is untouched here, so its present list can be drawn until the
                // upload.
                const RecordHeader header{key, slot, uint32_t(m_indices.size())};
                uint8_t* out = m_staging.data() + m_writeOffset;
                std::memcpy(out, &header, kHeaderBytes);
                std::memcpy(out + kHeaderBytes, m_indices.data(), m_indices.size() * 2);
                m_writeOffset += int32_t(kHeaderBytes + m_indices.size() * 2);
                if (m_staging.size() - size_t(m_writeOffset) < kFullRecordBytes)
                    return;
            }
        }
}

void SplatSlots::UploadIndexLists()
{
    std::lock_guard staging(m_stagingLock);
    if (m_writeOffset <= 0)
        return;
    for (size_t offset = 0; offset < size_t(m_writeOffset);) {
        RecordHeader header;
        std::memcpy(&header, m_staging.data() + offset, kHeaderBytes);
        const uint8_t* indices = m_staging.data() + offset + kHeaderBytes;
        // A list of 96 indices takes 12 + 192 = 204 bytes.
        offset += kHeaderBytes + header.count * 2;
        // Drops the pair the slot held, possibly one an earlier record of this same batch put
        // there.
        FreeSlot(header.slot);
        Slot& slot = m_slots[size_t(header.slot)];
        m_slotOfKey[header.key] = header.slot;
        slot.key = header.key;
        slot.count = header.count;
        // The pair keeps the slot even without a buffer, so its list is not built every frame;
        // FindIndexSlot then gives a null buffer.
        if (!slot.buffer)
            continue;
        void* bytes = nullptr;
        if (plat::GfxFailed(slot.buffer->Lock(0, header.count * 2, &bytes, plat::GfxLock::Discard))) {
            KSL_ERROR(KSL::g_catKR, "IndexBuffer lock failed");
            continue;
        }
        std::memcpy(bytes, indices, header.count * 2);
        if (plat::GfxFailed(slot.buffer->Unlock()))
            KSL_ERROR(KSL::g_catKR, "IndexBuffer unlock failed");
    }
    m_writeOffset = 0;
}

// Takes no lock, so call it on the device thread, where m_slotOfKey is changed, with DrawLock held
// to keep ReleaseSlots out. The outputs are left untouched when false is returned.
bool SplatSlots::FindIndexSlot(int32_t column, int32_t row, int32_t layer, plat::GfxBuffer*& buffer,
                               uint32_t& count) const
{
    const auto found = m_slotOfKey.find(Key(column, row, layer));
    if (found == m_slotOfKey.end())
        return false;
    const Slot& slot = m_slots[size_t(found->second)];
    buffer = slot.buffer;
    count = slot.count;
    return true;
}

bool SplatSlots::IsLayerPresent(int32_t column, int32_t row, int32_t layer) const
{
    // Also true for a pair whose list is still to be built, so it does not mean FindIndexSlot will
    // succeed.
    return m_present[size_t(Key(column, row, layer))] != 0;
}

std::string SplatSlots::GetStats(float x, float y, float bakedBlendEnd) const
{
    const float radius = bakedBlendEnd + 32.0f;
    uint64_t bytes = 0;
    // Summed from the class sizes, so buffers that could not be made count too.
    for (const TerrainSplat::SlotClass& slotClass : m_classes)
        bytes += uint64_t(slotClass.count) * uint64_t(slotClass.indices) * 2;
    char line[128];
    std::snprintf(line, sizeof line, "allocated %.3f megabytes in %i index buffers", double(bytes) / double(1 << 20),
                  int(m_slots.size()));
    std::string text = line;
    std::lock_guard staging(m_stagingLock);
    for (int32_t j = 0; j < TerrainSplat::kSlotClasses; ++j) {
        int used = 0;
        for (int32_t i = 0; i < m_classes[size_t(j)].count; ++i) {
            const Slot& slot = m_slots[size_t(m_classFirst[size_t(j)] + i)];
            // A slot whose patch is beyond the radius counts as unused, since ProduceIndexLists
            // may take it.
            used += slot.key >= 0 && SlotDistanceSquared(slot, x, y) <= radius * radius ? 1 : 0;
        }
        std::snprintf(line, sizeof line, "\n       slots of size %i: used %i of %i", m_classes[size_t(j)].indices, used,
                      m_classes[size_t(j)].count);
        text += line;
    }
    return text;
}

} // namespace KR

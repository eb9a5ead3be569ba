// The dynamic texture manager's slot textures: made anew from the settings within the video-memory
// budget, released and re-made around device resets, emptied on demand.
#include "KR/dev/device/krDeviceInfo.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/textures/krDtmConfigVars.h"
#include "KR/dev/textures/krDynamicTextureManager.h"
#include "KR/dev/textures/krTextureLocks.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KSL/core/crDebug.h"

#include <algorithm>

namespace KR {

namespace {
// Slot sizes are powers of two from 2^2 to 2^12, which gives the 11 rows of the settings table
// below.
constexpr uint32_t kSmallestSlot = 4, kLargestSlot = 4096;
constexpr int kSlotSizes = 11; // 4096 down to 4

// The counts are held by reference, so each slot reset reads the values the settings have at that
// moment.
struct SizeSetting {
    uint32_t size;
    const KGE::LuaInt& count;
    const KGE::LuaInt& forcedDxt1;
    const KGE::LuaInt& forcedDxt3;
};
// The rows must run from the largest size down: CreateSlots walks them in this order and gives
// each later row four times the share.
const SizeSetting kSizeSettings[kSlotSizes] = {
    {4096, cv::DTM_num_4096, cv::DTM_forced_dxt1_4096, cv::DTM_forced_dxt3_4096},
    {2048, cv::DTM_num_2048, cv::DTM_forced_dxt1_2048, cv::DTM_forced_dxt3_2048},
    {1024, cv::DTM_num_1024, cv::DTM_forced_dxt1_1024, cv::DTM_forced_dxt3_1024},
    {512, cv::DTM_num_512, cv::DTM_forced_dxt1_512, cv::DTM_forced_dxt3_512},
    {256, cv::DTM_num_256, cv::DTM_forced_dxt1_256, cv::DTM_forced_dxt3_256},
    {128, cv::DTM_num_128, cv::DTM_forced_dxt1_128, cv::DTM_forced_dxt3_128},
    {64, cv::DTM_num_64, cv::DTM_forced_dxt1_64, cv::DTM_forced_dxt3_64},
    {32, cv::DTM_num_32, cv::DTM_forced_dxt1_32, cv::DTM_forced_dxt3_32},
    {16, cv::DTM_num_16, cv::DTM_forced_dxt1_16, cv::DTM_forced_dxt3_16},
    {8, cv::DTM_num_8, cv::DTM_forced_dxt1_8, cv::DTM_forced_dxt3_8},
    {4, cv::DTM_num_4, cv::DTM_forced_dxt1_4, cv::DTM_forced_dxt3_4},
};

// A size setting as the power of two at or below it, within the sizes slots come in.
uint32_t SlotSize(int value)
{
    // 1000 gives 512, 5000 gives 4096, and zero or a negative value ends at 4. The comparison is
    // made in 64 bits because, as unsigned, -1 would count as huge and give 4096.
    uint32_t size = kLargestSlot;
    while (size > kSmallestSlot && int64_t(size) > value)
        size /= 2;
    return size;
}

// Estimates a square texture with its mip chain down to one texel, at half a byte per texel for
// DXT1 and one byte otherwise. Size 4 counts 8 + 2 + 0 = 10 bytes as DXT1 and 16 + 4 + 1 = 21 as
// DXT5.
int64_t SlotBytes(plat::GfxFormat format, uint32_t size)
{
    int64_t bytes = 0;
    for (int64_t edge = size; edge >= 1; edge /= 2)
        bytes += format == plat::GfxFormat::DXT1 ? edge * edge / 2 : edge * edge;
    return bytes;
}

// The shares of the two kinds of slot; negative shares count as none, and two empty shares as
// equal ones, so that the split is always defined.
std::pair<int64_t, int64_t> Shares()
{
    const int64_t dxt1 = std::max(0, int(cv::DTM_dxt1)), dxt3 = std::max(0, int(cv::DTM_dxt3));
    return dxt1 + dxt3 == 0 ? std::pair<int64_t, int64_t>{1, 1} : std::pair{dxt1, dxt3};
}
} // namespace

uint32_t DtmMinSlotSize()
{
    return SlotSize(cv::DTM_min_size);
}

uint32_t DtmMaxSlotSize()
{
    // The minimum wins when the settings cross: a minimum of 64 with a maximum of 16 gives 64 for
    // both, so the range always holds at least one size.
    return std::max(SlotSize(cv::DTM_max_size), DtmMinSlotSize());
}

void CDynamicTextureManager::AddSlot(plat::GfxFormat format, uint32_t size)
{
    Slot slot;
    slot.size = size;
    slot.format = format;
    slot.texture = m_table.CreateDynamicTexture(format, size);
    m_slots.push_back(slot);
    // A slot whose texture could not be made keeps its place, so OnResetDevice can try again from
    // its size and format. It stays out of the size table and costs no budget.
    if (!slot.texture)
        return;
    m_sizeTable[size].push_back(int32_t(m_slots.size() - 1));
    g_DtmSlotMemory = int(std::min<int64_t>(g_DtmSlotMemory + SlotBytes(format, size), INT32_MAX));
}

void CDynamicTextureManager::CreateSlots(uint32_t minSize, uint32_t maxSize, int64_t budget)
{
    const auto [dxt1, dxt3] = Shares();
    struct Counts {
        uint32_t size;
        int64_t dxt1, dxt5;
    };
    std::vector<Counts> counts; // from the largest size down
    for (const SizeSetting& setting : kSizeSettings) {
        if (setting.size < minSize || setting.size > maxSize)
            continue;
        Counts c{setting.size, 0, 0};
        // One forced count of 1 or more replaces the shared split for both kinds: 3 forced DXT1
        // and 0 forced DXT3 give three DXT1 slots and no DXT5 ones.
        if (setting.forcedDxt1 >= 1 || setting.forcedDxt3 >= 1) {
            c.dxt1 = std::max(0, int(setting.forcedDxt1));
            c.dxt5 = std::max(0, int(setting.forcedDxt3));
        } else {
            const int64_t n = std::max(0, int(setting.count));
            c.dxt1 = n * dxt1 / (dxt1 + dxt3);
            c.dxt5 = n * dxt3 / (dxt1 + dxt3);
            // Rounding both parts down loses at most one slot, which goes to the smaller part, or
            // to DXT5 on a tie. Ten slots at shares 1:2 split into 3 and 6, then become 4 and 6.
            if (c.dxt1 + c.dxt5 < n)
                ++(c.dxt1 < c.dxt5 ? c.dxt1 : c.dxt5);
        }
        counts.push_back(c);
    }

    // Passes over the sizes, each adding a share of every kind that grows fourfold per smaller
    // size, until the budget is spent or every count is made.
    while (g_DtmSlotMemory < budget) {
        bool any = false;
        int64_t growth = 1;
        for (Counts& c : counts) {
            // Both tests use the counts from before either loop runs. Cross-multiplying compares
            // what is left of each kind with its share: at shares 1:1, 4 against 6 left serves
            // only DXT5, and equal counts serve both. A size with slots left therefore always
            // loses at least one per pass, even if creation fails, so the outer loop ends.
            const int64_t t = c.dxt1, u = c.dxt5;
            any |= t > 0 || u > 0;
            if (t * dxt3 >= u * dxt1 && t > 0)
                for (int64_t n = std::max<int64_t>(1, dxt1 * growth / 100); n > 0 && c.dxt1 > 0; --n, --c.dxt1)
                    AddSlot(plat::GfxFormat::DXT1, c.size);
            if (!(t * dxt3 > u * dxt1) && u > 0)
                for (int64_t n = std::max<int64_t>(1, dxt3 * growth / 100); n > 0 && c.dxt5 > 0; --n, --c.dxt5)
                    AddSlot(plat::GfxFormat::DXT5, c.size);
            growth *= 4;
        }
        if (!any)
            break;
    }
}

void CDynamicTextureManager::ResetSlots()
{
    RenderTrace::Step("DTM::ResetSlots");
    KSL::ScopedLock lock(g_TextureLock);
    // Lowered before the settings are read, so a change arriving during the reset raises it again
    // and is not lost.
    g_bDtmSlotsDirty = false;
    for (size_t i = 0; i < m_slots.size(); ++i)
        CancelRead(int32_t(i));
    const int videoMemoryMB = GetVideoMemoryMB();
    // Releases the textures and empties the id tables before the slots go, since a Slot does not
    // release its texture and the tables hold slot indices. It takes g_TextureLock again, so that
    // lock must be re-entrant.
    OnLostDevice();
    m_slots.clear();
    const uint32_t minSize = DtmMinSlotSize(), maxSize = DtmMaxSlotSize();
    g_DtmThresholdBase = int(minSize / 2);
    g_DtmSlotMemory = 0;
    if (!m_table.GetDevice())
        return;

    // The percentage is taken in whole megabytes before turning to bytes: 30 percent of 512 MB is
    // 153 MB.
    const int64_t budget = int64_t(std::max(0, int(cv::DTM_max_vidmem_usage))) * videoMemoryMB / 100 * 0x100000;
    if (budget <= 0)
        KSL_PRINTF(KSL::g_catDebug, "DTM: no video memory for slots (%d MB known)\n", videoMemoryMB);
    CreateSlots(minSize, maxSize, budget);

    if (KSL::g_catDebug.enabled) {
        KSL_PRINTF(KSL::g_catDebug, "DTM Reset slots:\n");
        for (auto it = m_sizeTable.rbegin(); it != m_sizeTable.rend(); ++it)
            if (!it->second.empty())
                KSL_PRINTF(KSL::g_catDebug, "    %d - %d\n", int(it->first), int(it->second.size()));
    }
}

void CDynamicTextureManager::EnsureSizeEntries()
{
    // Indexing the map adds an empty list for a missing size and leaves filled lists alone.
    for (uint32_t size = DtmMinSlotSize(); size <= DtmMaxSlotSize(); size *= 2)
        m_sizeTable[size];
}

// Takes no lock itself, so the caller must hold g_TextureLock. The size table stays valid because
// the textures do, and the cleared id tables read as -1 for every id.
void CDynamicTextureManager::CancelAll()
{
    for (size_t i = 0; i < m_slots.size(); ++i) {
        CancelRead(int32_t(i));
        Slot& slot = m_slots[i];
        slot.state = DtmSlotState::Idle;
        slot.textureId = kNoTexture;
        slot.priority = 0.0f;
        slot.readRequest = -1;
    }
    m_loadedSlot.clear();
    m_pendingSlot.clear();
}

// Size and format survive in each slot, because OnResetDevice makes the textures again from them.
void CDynamicTextureManager::OnLostDevice()
{
    KSL::ScopedLock lock(g_TextureLock);
    for (size_t i = 0; i < m_slots.size(); ++i) {
        CancelRead(int32_t(i));
        Slot& slot = m_slots[i];
        if (slot.texture)
            slot.texture->Release();
        slot.texture = nullptr;
        slot.state = DtmSlotState::Idle;
        slot.textureId = kNoTexture;
        slot.priority = 0.0f;
    }
    m_loadedSlot.clear();
    m_pendingSlot.clear();
    m_sizeTable.clear();
}

// Appends every usable slot to the size table, so it relies on OnLostDevice having emptied that
// table; otherwise indices would appear twice.
bool CDynamicTextureManager::OnResetDevice(int)
{
    KSL::ScopedLock lock(g_TextureLock);
    for (size_t i = 0; i < m_slots.size(); ++i) {
        Slot& slot = m_slots[i];
        if (!slot.texture)
            slot.texture = m_table.CreateDynamicTexture(slot.format, slot.size);
        if (slot.texture)
            m_sizeTable[slot.size].push_back(int32_t(i));
    }
    EnsureSizeEntries();
    return true;
}

} // namespace KR

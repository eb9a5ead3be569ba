/*
 * Runs the dynamic texture manager (DTM) frame by frame and checks which textures get slots, what
 * the slots hold and what is drawn meanwhile. A frame services the reads, passes on the requested
 * sizes and then updates the manager; a read started in one update is picked up in a later frame,
 * so most tests run the same frame twice. A texture without a loaded slot is drawn from the
 * fallback atlas. Other tests work the same manager through its script table and record what its
 * debug overlay draws. Settings are global variables that the fixture restores.
 */
#include "TextureFixture.h"

#include "KR/dev/textures/krAtlasManager.h"
#include "KR/dev/textures/krDtmConfigVars.h"
#include "KR/dev/textures/krDtmDebugOverlay.h"
#include "KR/dev/textures/krDtmScript.h"
#include "KR/dev/textures/krDynamicTextureManager.h"
#include "KGE/lua/luaHeaders.h"

#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <utility>

using KR::TextureLoadMode;
using plat::GfxFormat;

namespace {

// Slot counts per (size, format) as the size table holds them.
std::map<std::pair<uint32_t, GfxFormat>, int> SlotCounts()
{
    std::map<std::pair<uint32_t, GfxFormat>, int> counts;
    // The size table holds slot indices grouped by size; the format has to be looked up in the
    // slot itself.
    for (const auto& [size, slots] : KR::g_pDtm->SizeTable())
        for (int32_t index : slots)
            ++counts[{size, KR::g_pDtm->Slots()[size_t(index)].format}];
    return counts;
}

} // namespace

class DynamicTextureTest : public TextureTest {
protected:
    // Set in the constructor because the base fixture's SetUp, which runs later, reads the flag.
    DynamicTextureTest() { dtmOn = true; }
    void SetUp() override
    {
        // The flag is saved and cleared before the base SetUp runs, so reads are synchronous from
        // the start.
        m_savedAsync = KR::g_bDtmUseAsyncReader;
        KR::g_bDtmUseAsyncReader = false; // reads end within the request
        TextureTest::SetUp();
    }
    void TearDown() override
    {
        // Going backwards matters when a test sets one variable twice: the oldest saved value is
        // written last and wins.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            vars.Set(*it->first, it->second);
        // Cleared after the loop, since setting a DTM variable asks for a slot reset and the next
        // test must not inherit that request.
        KR::g_bDtmSlotsDirty = false;
        // These two globals are not covered by Setting; script tests change them through
        // SetAccurate and SetPriorityBoost.
        KR::g_bDtmAccurate = true;
        KR::g_DtmPriorityBoost = 1.7f;
        TextureTest::TearDown();
        KR::g_bDtmUseAsyncReader = m_savedAsync;
    }

    // Sets a DTM setting for this test and resets the slots.
    void Setting(KGE::LuaInt& variable, int value)
    {
        // The value has to be read before the set below overwrites it.
        m_saved.emplace_back(&variable, int(variable));
        vars.Set(variable, value);
    }
    void Reset()
    {
        // Also proves that the settings changed before it asked for a reset. The reset is then
        // done directly, without waiting for an update.
        ASSERT_TRUE(KR::CDynamicTextureManager::IsResetSlotsRequested());
        Dtm().ResetSlots();
    }
    // A managed DDS texture whose level n is filled with `first + n`.
    KR::TextureId Texture(const char* name, GfxFormat format, uint32_t size, uint8_t first = 1)
    {
        // Counts the full chain down to 1 x 1: for 256 the loop stops at 256 >> 9 = 0, which gives
        // 9 levels.
        uint32_t levels = 1;
        while ((size >> levels) > 0)
            ++levels;
        Write(name, textest::DDSFile(format, size, levels, first));
        return Manager().GetTextureId(TextureLoadMode::Dynamic, name);
    }
    // One frame as the engine runs it: a fresh start, the drawing's requests, the update.
    void Frame(std::initializer_list<std::pair<KR::TextureId, float>> requests)
    {
        // Reads are polled at the start of the frame, so a read that the update below starts can
        // be seen as loaded in the next frame at the earliest.
        Manager().ServiceReads();
        for (const auto& [id, size] : requests)
            Manager().RequestTexturePriority(id, size);
        Manager().UpdateDtm();
    }
    uint32_t LoadedSize(KR::TextureId id)
    {
        // Index 0 is a valid slot, so a negative index means none, reported here as size 0.
        const int32_t slot = Dtm().GetLoadedSlot(id);
        return slot < 0 ? 0 : Dtm().Slots()[size_t(slot)].size;
    }

    KR::CDynamicTextureManager& Dtm() { return *KR::g_pDtm; }

private:
    std::vector<std::pair<KGE::LuaInt*, int>> m_saved;
    bool m_savedAsync = true;
};

TEST(DtmWantedSize, HalvesTheWidthToTheBoostedRequest)
{
    // With the boost of 1.7, a request of 100 becomes 170, which 256 covers and 128 does not. A
    // request of 1000 becomes 1700 and is held to the full width. 1e30 and NAN have no int value,
    // so they check that the result is bounded all the same.
    struct Case {
        int width;
        float request;
        bool accurate;
        int wanted;
    } cases[] = {
        {1024, 100.0f, true, 256}, {1024, 100.0f, false, 128}, {1024, 1000.0f, true, 1024}, {1024, 0.0f, true, 0},
        {1024, -5.0f, true, 0},    {0, 100.0f, true, 0},       {1024, 1e30f, true, 1024},   {1024, NAN, true, 0},
    };
    for (const Case& c : cases) {
        KR::g_bDtmAccurate = c.accurate;
        EXPECT_EQ(KR::DtmWantedSize(c.width, c.request), c.wanted) << c.width << " at " << c.request;
    }
    // This test has no fixture to restore the global for it.
    KR::g_bDtmAccurate = true;
}

TEST_F(DynamicTextureTest, SlotResetSplitsEachSizeBetweenTheTwoKinds)
{
    using Counts = std::map<std::pair<uint32_t, GfxFormat>, int>;
    // Five sizes from 64 to 1024, with one slot of each kind at each size.
    Counts defaults;
    for (uint32_t size = 64; size <= 1024; size *= 2)
        defaults[{size, GfxFormat::DXT1}] = defaults[{size, GfxFormat::DXT5}] = 1;
    EXPECT_EQ(SlotCounts(), defaults) << "the device's slots at the defaults";
    EXPECT_EQ(KR::g_DtmThresholdBase, 32);

    // Three slots cannot be split evenly: DXT1 gets one and DXT5 two.
    Setting(KR::cv::DTM_num_256, 3);
    // A forced count replaces the split for its size, and the kind without one gets no slots, so
    // DXT5 disappears at 512.
    Setting(KR::cv::DTM_forced_dxt1_512, 4);
    Reset();
    Counts expected = defaults;
    expected[{256, GfxFormat::DXT5}] = 2;
    expected[{512, GfxFormat::DXT1}] = 4;
    expected.erase({512, GfxFormat::DXT5});
    EXPECT_EQ(SlotCounts(), expected);

    // Shares that add up to nothing split evenly instead of dividing by zero; sizes that are not
    // powers of two round down to one.
    Setting(KR::cv::DTM_dxt1, 0);
    // The settings named dxt3 govern the DXT5 slots.
    Setting(KR::cv::DTM_dxt3, 0);
    Setting(KR::cv::DTM_min_size, 100);
    Setting(KR::cv::DTM_max_size, 100);
    Reset();
    EXPECT_EQ(SlotCounts(), (Counts{{{64, GfxFormat::DXT1}, 1}, {{64, GfxFormat::DXT5}, 1}}));
}

TEST_F(DynamicTextureTest, SlotsStopAtTheVideoMemoryBudget)
{
    // 1 % of the null device's 1024 MB; each pass adds one slot of each kind at 256.
    Setting(KR::cv::DTM_max_vidmem_usage, 1);
    Setting(KR::cv::DTM_min_size, 256);
    Setting(KR::cv::DTM_max_size, 256);
    Setting(KR::cv::DTM_num_256, 400);
    Reset();
    // The integer division drops the fraction: 1 % of 1024 MB counts as 10 MB, 10485760 bytes.
    const int budget = 1024 / 100 * 0x100000; // whole megabytes
    const int pass = 43690 + 87381;           // a 256 DXT1 and a 256 DXT5 slot with their mip chains
    EXPECT_GE(KR::g_DtmSlotMemory, budget);
    EXPECT_LT(KR::g_DtmSlotMemory, budget + pass);
    // A pass takes 131071 bytes. Eighty passes come to 10485680, 80 bytes short of the budget, so
    // an 81st is still made and the budget is overrun by less than one pass. That is 162 slots of
    // the 400 asked for.
    EXPECT_EQ(Dtm().Slots().size(), size_t(KR::g_DtmSlotMemory / pass * 2));
}

TEST_F(DynamicTextureTest, LevelsAreStreamedIntoSlotsAndOldCopiesAreTakenBack)
{
    // Without a delay a texture may change its size right after a load, as the frames below do.
    Dtm().SetReloadDelay(0);
    const KR::TextureId id = Texture("world/rock.dds", GfxFormat::DXT5, 256);
    const KR::TextureId fallback = Texture("world/tiny.dds", GfxFormat::DXT5, 256);

    // A request that wants less than the smallest slot stays on the fallback image.
    Frame({{fallback, 10.0f}});
    EXPECT_EQ(Dtm().ReadsInFlight(), 0);

    Frame({{id, 100.0f}}); // the read starts
    EXPECT_GE(Dtm().GetPendingSlot(id), 0);
    EXPECT_EQ(Dtm().GetLoadedSlot(id), -1);
    EXPECT_EQ(Dtm().ReadsInFlight(), 1);
    // DXT5 takes one byte a pixel, so this is the top level alone; the smaller levels are not
    // counted.
    EXPECT_EQ(Dtm().BytesInFlight(), 256 * 256);
    EXPECT_EQ(Manager().GetTexture(id), KR::g_pFallbackAtlas->GetTexture(id)) << "not before the read is polled";
    Frame({{id, 100.0f}}); // polled
    ASSERT_EQ(LoadedSize(id), 256u);
    EXPECT_EQ(Dtm().ReadsInFlight(), 0);
    plat::GfxTexture* big = Manager().GetTexture(id);
    EXPECT_EQ(big, Dtm().Slots()[size_t(Dtm().GetLoadedSlot(id))].texture);
    // In a slot the texture fills the whole image, so it has no rectangle as it would in the
    // atlas.
    EXPECT_EQ(Manager().GetAtlasRect(id), KR::TextureRect{});
    EXPECT_EQ(LevelBytes(big, 0), textest::Bytes(256 * 256, 1));
    // Level n is filled with 1 + n, so level 2, the 64 x 64 one, holds 3.
    EXPECT_EQ(LevelBytes(big, 2), textest::Bytes(64 * 64, 3));

    // Shown smaller: the levels from 64 down go into a small slot; the large one keeps its copy.
    Frame({{id, 20.0f}});
    // The boosted request is 20 * 1.7 = 34, for which 64 is enough. The first of these frames
    // starts the read and the second picks it up.
    Frame({{id, 20.0f}});
    ASSERT_EQ(LoadedSize(id), 64u);
    EXPECT_EQ(LevelBytes(Manager().GetTexture(id), 0), textest::Bytes(64 * 64, 3));
    // Shown large again: the old copy comes back without a read.
    Frame({{id, 100.0f}});
    EXPECT_EQ(LoadedSize(id), 256u);
    EXPECT_EQ(Dtm().ReadsInFlight(), 0);
    // It is the very same texture object, which shows that the large slot had not been given to
    // anything else.
    EXPECT_EQ(Manager().GetTexture(id), big);
}

TEST_F(DynamicTextureTest, TheLeastUsefulSlotGivesWayAndUnmatchedFormatsGetNone)
{
    Setting(KR::cv::DTM_min_size, 128);
    Setting(KR::cv::DTM_max_size, 128);
    // One DXT5 slot of 128 is all there is, so the two DXT5 textures have to compete for it.
    Setting(KR::cv::DTM_forced_dxt3_128, 1);
    Reset();
    // A slot's priority halves in each frame in which its texture is not asked for.
    Dtm().SetDecay(0.5f);
    const KR::TextureId first = Texture("world/a.dds", GfxFormat::DXT5, 128, 10);
    const KR::TextureId second = Texture("world/b.dds", GfxFormat::DXT5, 128, 20);
    const KR::TextureId other = Texture("world/c.dds", GfxFormat::DXT3, 128);
    // The DXT3 texture asks for far more than the other, so its failure to get a slot is due to
    // its format and not to its priority.
    Frame({{first, 100.0f}, {other, 500.0f}});
    Frame({{first, 100.0f}, {other, 500.0f}});
    ASSERT_EQ(LoadedSize(first), 128u);
    EXPECT_EQ(LoadedSize(other), 0u) << "slots are DXT1 or DXT5";

    // While the first is still shown the second waits; once it is not, its slot decays and gives way.
    Frame({{first, 50.0f}, {second, 40.0f}});
    // 40 is less than the 50 the slot's own texture asks for in the same frame, so the slot is not
    // taken.
    EXPECT_EQ(LoadedSize(second), 0u);
    // The frames cover the decay as well as the read, which needs one frame to start and another
    // to be picked up. The limit ends the loop if the slot is never given up.
    for (int frame = 0; frame < 6 && LoadedSize(second) == 0; ++frame)
        Frame({{second, 40.0f}});
    EXPECT_EQ(LoadedSize(second), 128u);
    EXPECT_EQ(LoadedSize(first), 0u);
    EXPECT_EQ(Manager().GetTexture(first), KR::g_pFallbackAtlas->GetTexture(first));
    EXPECT_EQ(LevelBytes(Manager().GetTexture(second), 0), textest::Bytes(128 * 128, 20));
}

TEST_F(DynamicTextureTest, UncachedTexturesLeaveTheirSlots)
{
    const KR::TextureId id = Texture("world/rock.dds", GfxFormat::DXT1, 128);
    Frame({{id, 100.0f}});
    Frame({{id, 100.0f}});
    const int32_t slot = Dtm().GetLoadedSlot(id);
    ASSERT_GE(slot, 0);
    // Releasing puts the texture in the uncache queue; the slot is emptied by the next frame's
    // update.
    Manager().ReleaseTexture(id);
    Frame({});
    EXPECT_EQ(Dtm().GetLoadedSlot(id), -1);
    EXPECT_EQ(Dtm().Slots()[size_t(slot)].textureId, KR::kNoTexture) << "emptied, not kept as an old copy";
}

TEST_F(DynamicTextureTest, SwitchingOffAndOnLeavesEmptySlotsThatFillAgain)
{
    const KR::TextureId id = Texture("world/rock.dds", GfxFormat::DXT1, 128);
    Frame({{id, 100.0f}}); // a read is running when the switch goes off
    const size_t slots = Dtm().Slots().size();
    Manager().EnableDtm(false);
    EXPECT_EQ(Dtm().ReadsInFlight(), 0);
    EXPECT_TRUE(Dtm().SizeTable().empty());
    // The slot records survive the switch without their textures, so the same number can be filled
    // again below.
    for (const auto& slot : Dtm().Slots())
        EXPECT_EQ(slot.texture, nullptr);

    Manager().EnableDtm(true);
    EXPECT_EQ(Dtm().Slots().size(), slots);
    EXPECT_EQ(SlotCounts().size(), 10u);
    for (const auto& slot : Dtm().Slots()) {
        EXPECT_NE(slot.texture, nullptr);
        EXPECT_EQ(slot.textureId, KR::kNoTexture);
    }
    // The read that was running at the switch was dropped, not resumed: the texture has to be
    // asked for again.
    EXPECT_EQ(Dtm().GetPendingSlot(id), -1);
    Frame({{id, 100.0f}});
    Frame({{id, 100.0f}});
    EXPECT_EQ(LoadedSize(id), 128u);

    // A device reset empties the slots the same way.
    ASSERT_TRUE(device->Reset());
    EXPECT_EQ(LoadedSize(id), 0u);
    EXPECT_EQ(SlotCounts().size(), 10u);
}

TEST_F(DynamicTextureTest, SwitchesChooseWhatIsDrawn)
{
    const KR::TextureId id = Texture("world/rock.dds", GfxFormat::DXT1, 128);
    Frame({{id, 100.0f}});
    Frame({{id, 100.0f}});
    plat::GfxTexture* loaded = Manager().GetTexture(id);
    ASSERT_NE(loaded, KR::g_pFallbackAtlas->GetTexture(id));

    // The slot keeps its texture while fallbacks are forced; only the choice in GetTexture
    // changes.
    Dtm().SetForceFallbacks(true);
    EXPECT_EQ(Manager().GetTexture(id), KR::g_pFallbackAtlas->GetTexture(id));
    const int32_t frames = Dtm().GetFrameCount();
    Manager().ReleaseTexture(id);
    Frame({});
    EXPECT_EQ(Dtm().GetFrameCount(), frames + 1);
    EXPECT_EQ(Dtm().UncacheQueue().size(), 1u) << "the update only counts the frame";
    Dtm().SetForceFallbacks(false);
    // The release is still waiting in the queue, so the loaded copy is there to be drawn again.
    EXPECT_EQ(Manager().GetTexture(id), loaded);

    Write("common/ui/system/white.dds", textest::DDSFile(GfxFormat::DXT1, 4, 1));
    Dtm().SetDebugTextures(true, false);
    plat::GfxTexture* white = Manager().GetTexture(id);
    // The debug image replaces the texture for drawing even though its own slot is loaded.
    EXPECT_EQ(white, Table().GetDeviceTexture(Table().FindTextureId("common/ui/system/white.dds")));
    Dtm().SetDebugTextures(false, false);
}

// The script table over a fresh script state whose print collects its lines.
class DtmScriptTest : public DynamicTextureTest {
protected:
    void SetUp() override
    {
        DynamicTextureTest::SetUp();
        // A bare state has no libraries and so no print; the one defined below is all that scripts
        // can call.
        L = luaL_newstate();
        // The list's address becomes the closure's upvalue, because a C function for Lua cannot
        // capture variables. The fixture outlives the state, so the pointer stays valid.
        lua_pushlightuserdata(L, &printed);
        lua_pushcclosure(
            L,
            [](lua_State* state) {
                auto* lines = static_cast<std::vector<std::string>*>(lua_touserdata(state, lua_upvalueindex(1)));
                lines->push_back(lua_tostring(state, 1));
                return 0;
            },
            1);
        lua_setglobal(L, "print");
        KR::RegisterDtmScriptTable(L);
    }
    void TearDown() override
    {
        // The state is closed while the manager that its script table works on is still there.
        lua_close(L);
        DynamicTextureTest::TearDown();
    }
    // Results of the chunk are left on the Lua stack, which one test below uses.
    void Run(const char* code) { ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1); }
    int RunInt(const char* expression)
    {
        // The prefix turns an expression into a chunk that returns its value. The value is popped
        // again, so calls do not pile up on the stack.
        const std::string code = std::string("return ") + expression;
        EXPECT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
        const int value = int(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return value;
    }

    lua_State* L = nullptr;
    std::vector<std::string> printed;
};

TEST_F(DtmScriptTest, BoostsAreSinglePrecisionPercentages)
{
    Run("DTM.SetPriorityBoost(85)");
    EXPECT_EQ(RunInt("DTM.GetPriorityBoost()"), 85);
    Run("DTM.SetPriorityBoost(99)");
    // 99 does not survive the round trip: the boost is held as a float and the percentage read
    // back is a whole number, one lower. 85 comes back unchanged.
    EXPECT_EQ(RunInt("DTM.GetPriorityBoost()"), 98);
    Run("DTM.SetAccurate(false)");
    EXPECT_FALSE(KR::g_bDtmAccurate);
}

TEST_F(DtmScriptTest, SlotLevelsCountTheSizesBetweenTheLimits)
{
    // 64, 128, 256, 512 and 1024 make five. The count follows the settings at once, without a slot
    // reset, as the second check shows.
    EXPECT_EQ(RunInt("DTM.GetSlotLevels()"), 5);
    Setting(KR::cv::DTM_min_size, 128);
    Setting(KR::cv::DTM_max_size, 128);
    EXPECT_EQ(RunInt("DTM.GetSlotLevels()"), 1);
    Run("DTM.Reset()");
    EXPECT_TRUE(KR::CDynamicTextureManager::IsResetSlotsRequested());
}

TEST_F(DtmScriptTest, SwitchesAndTheirArgumentChecks)
{
    const KR::TextureId id = Texture("world/rock.dds", GfxFormat::DXT1, 128);
    Frame({{id, 100.0f}});
    Frame({{id, 100.0f}});
    ASSERT_EQ(LoadedSize(id), 128u);

    Run("DTM.ForceFallbacks(true)");
    EXPECT_EQ(Manager().GetTexture(id), KR::g_pFallbackAtlas->GetTexture(id));
    Run("DTM.ForceFallbacks(1)"); // not a boolean: reported, nothing changes
    EXPECT_EQ(Manager().GetTexture(id), KR::g_pFallbackAtlas->GetTexture(id));
    Run("DTM.ForceFallbacks(false)");
    EXPECT_EQ(LoadedSize(id), 128u);

    Write("common/ui/system/white.dds", textest::DDSFile(GfxFormat::DXT1, 4, 1));
    Run("DTM.SetDebugTextures('size')");
    plat::GfxTexture* white = Manager().GetTexture(id);
    Run("DTM.SetDebugTextures()");
    // The debug image is compared by pointer: it must stay up after the call without an argument
    // and go with 'off'.
    EXPECT_EQ(Manager().GetTexture(id), white) << "a missing argument changes nothing";
    Run("DTM.SetDebugTextures('off')");
    EXPECT_NE(Manager().GetTexture(id), white);

    Run("DTM.Flush()");
    // Flush empties the slots but leaves them in place, ready to be filled again.
    EXPECT_EQ(LoadedSize(id), 0u);
    for (const auto& slot : Dtm().Slots())
        EXPECT_EQ(slot.textureId, KR::kNoTexture);

    Run("DTM.Enable(false)");
    EXPECT_FALSE(Manager().IsDtmEnabled());
    Run("DTM.Enable(true)");
    EXPECT_TRUE(Manager().IsDtmEnabled());
    // The comma runs the chunk first and then passes -1, the top of the stack where its result
    // lies. RunInt would not do, since lua_tointeger gives 0 for true and false alike.
    EXPECT_EQ(lua_toboolean(L, (Run("return DTM.MemoryYielded()"), -1)), 0);
}

TEST_F(DtmScriptTest, UncacheMakesANameManagedAndQueuesIt)
{
    Write("world/static.dds", textest::DDSFile(GfxFormat::DXT1, 128, 8));
    const KR::TextureId id = Manager().GetTextureId(TextureLoadMode::Static, "world/static.dds");
    Run("DTM.Uncache('world/static.dds')");
    // The texture was registered as static, and only dynamic ones belong to the manager, so the
    // script call has to convert it as well as queue it.
    EXPECT_TRUE(Table().EntryAt(id).dynamic);
    EXPECT_EQ(Dtm().UncacheQueue(), std::vector<KR::TextureId>{id});
    Frame({});
    EXPECT_TRUE(Dtm().UncacheQueue().empty());
}

TEST_F(DtmScriptTest, NamesAndFormatsArePrinted)
{
    const KR::TextureId id = Texture("world/it's.dds", GfxFormat::DXT5, 8);
    Table().GetEntry(id);
    Run(("DTM.TexName(" + std::to_string(id) + ")").c_str());
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "texid " + std::to_string(id) + ": world/it's.dds (world/it's.dds)");
    printed.clear();
    // An id that no texture has prints nothing and raises no script error, which Run would report.
    Run("DTM.TexName(99999)");
    EXPECT_TRUE(printed.empty());
    Run("DTM.CountFormats()");
    EXPECT_NE(std::find(printed.begin(), printed.end(), "dxt5 = 1"), printed.end());
}

namespace {
// Records what the overlay draws, one line per call.
class RecordingCanvas : public KR::DtmDebugCanvas {
public:
    void FillRect(const plat::GfxRect& r, uint32_t colour) override { Add("fill", r, colour); }
    void FrameRect(const plat::GfxRect& r, uint32_t colour) override { Add("frame", r, colour); }
    void DrawTexture(const plat::GfxRect& r, KR::TextureId id) override { Add("texture", r, uint32_t(id)); }
    void DrawText(const char*, int x, int y, uint32_t colour, const char* text) override
    {
        lines.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " " + Hex(colour) + " " + text);
    }
    std::vector<std::string> lines;

private:
    static std::string Hex(uint32_t value)
    {
        char text[16];
        // Eight digits with leading zeros keep colours and ids at a fixed width in the recorded
        // lines.
        std::snprintf(text, sizeof text, "%08x", value);
        return text;
    }
    void Add(const char* what, const plat::GfxRect& r, uint32_t value)
    {
        lines.push_back(std::string(what) + " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                        std::to_string(r.right) + "," + std::to_string(r.bottom) + " " + Hex(value));
    }
};
} // namespace

TEST_F(DynamicTextureTest, TheOverlayLaysSlotsOutInAGrid)
{
    Setting(KR::cv::DTM_min_size, 64);
    Setting(KR::cv::DTM_max_size, 64);
    // Both kinds are forced to two slots, which gives the four cells of the grid.
    Setting(KR::cv::DTM_forced_dxt1_64, 2);
    Setting(KR::cv::DTM_forced_dxt3_64, 2);
    Reset();
    const KR::TextureId id = Texture("world/rock.dds", GfxFormat::DXT1, 64);
    Frame({{id, 100.0f}});
    Frame({{id, 100.0f}});
    // The overlay goes through the slots in order, so the loaded texture must be in slot 0 to
    // appear in the first cell.
    ASSERT_EQ(Dtm().GetLoadedSlot(id), 0);

    RecordingCanvas canvas;
    KR::SetDtmDebugCanvas(&canvas);
    // Tall box: two rows of two cells of 42 pixels beat one row of four of 17. The slot reset
    // makes the two kinds in turn.
    Manager().DrawDtmDebug({0, 0, 100, 400}, 64);
    // The canvas is a local variable, so the overlay must let go of it before the test ends.
    KR::SetDtmDebugCanvas(nullptr);
    // The texture line shows the id in hexadecimal and the text line in decimal. Seven zeros
    // before the decimal form match the first for ids of one digit.
    const std::string loaded = std::to_string(id);
    // A cell is 50 pixels wide: 42 of image with 4 on either side. Rows are 64 apart, which leaves
    // room for two lines of text, 1 and 11 pixels below the image. The frame lies one pixel
    // outside the image, and its colour differs between DXT1 and DXT5. Empty slots have no texture
    // line and print 0.0 and -1.
    const std::vector<std::string> expected = {
        "fill 0,0,100,400 bf000000",   "frame 3,3,47,47 bf7f00ff",
        "fill 4,4,46,46 ff000000",     "texture 4,4,46,46 0000000" + loaded,
        "text 4,47 ffffff3f 100.0",    "text 4,57 ffffffff " + loaded,
        "frame 53,3,97,47 bf0000ff",   "fill 54,4,96,46 ff000000",
        "text 54,47 ffffffff 0.0",     "text 54,57 ffffffff -1",
        "frame 3,67,47,111 bf7f00ff",  "fill 4,68,46,110 ff000000",
        "text 4,111 ffffffff 0.0",     "text 4,121 ffffffff -1",
        "frame 53,67,97,111 bf0000ff", "fill 54,68,96,110 ff000000",
        "text 54,111 ffffffff 0.0",    "text 54,121 ffffffff -1",
    };
    EXPECT_EQ(canvas.lines, expected);
}

TEST_F(DynamicTextureTest, ReadsThroughTheBackgroundReaderLandInLaterFrames)
{
    // Overrides the fixture, which turns this reader off for the other tests.
    KR::g_bDtmUseAsyncReader = true;
    const KR::TextureId id = Texture("world/rock.dds", GfxFormat::DXT5, 128, 7);
    Frame({{id, 100.0f}});
    // The read ends at its own time on another thread. Up to 200 frames with 5 ms between them
    // give it about a second before the test fails.
    for (int frame = 0; frame < 200 && LoadedSize(id) == 0; ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Frame({{id, 100.0f}});
    }
    ASSERT_EQ(LoadedSize(id), 128u);
    // The texture is filled from 7 upwards, so its level 1 of 64 x 64 holds 8.
    EXPECT_EQ(LevelBytes(Manager().GetTexture(id), 1), textest::Bytes(64 * 64, 8));
}

TEST_F(DynamicTextureTest, ObjectsShownAtFullResolutionAskEveryFrame)
{
    // Static so that the requester can reach it without capturing anything. It outlives the test,
    // hence the clear.
    static std::vector<KGE::GameObject*> asked;
    asked.clear();
    KR::CDynamicTextureManager::SetHiResObjectRequester([](KGE::GameObject* object) { asked.push_back(object); });
    // A made-up address that is only handed round and compared; there is no object behind it to
    // read.
    auto* object = reinterpret_cast<KGE::GameObject*>(uintptr_t(0x1000));
    Manager().AddHiResObject(object);
    Frame({});
    EXPECT_EQ(asked, std::vector<KGE::GameObject*>{object});
    Manager().RemoveHiResObject(object);
    Frame({});
    // Still one entry: after its removal the object is no longer asked for.
    EXPECT_EQ(asked.size(), 1u);
    // The requester is set on the class, not on one manager, so it would otherwise stay for later
    // tests.
    KR::CDynamicTextureManager::SetHiResObjectRequester(nullptr);
}

TEST_F(DynamicTextureTest, ASlotIsNotResizedBeforeItsReloadDelayHasPassed)
{
    const KR::TextureId id = Texture("world/rock.dds", GfxFormat::DXT5, 256);
    Frame({{id, 20.0f}});
    Frame({{id, 20.0f}});
    ASSERT_EQ(LoadedSize(id), 64u);
    Frame({{id, 100.0f}});
    EXPECT_EQ(Dtm().ReadsInFlight(), 0) << "shown larger within a second of its load";
    EXPECT_EQ(LoadedSize(id), 64u);
    Dtm().SetReloadDelay(0); // applies to the next load; the running one keeps its time
    // Drops the copy whose delay is still running, so that the next two frames load the texture
    // afresh under the new delay.
    Dtm().CancelAll();
    Frame({{id, 20.0f}});
    Frame({{id, 20.0f}});
    ASSERT_EQ(LoadedSize(id), 64u);
    // Lets the clock move on from the moment of the load, so that even a delay of zero has clearly
    // passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Frame({{id, 100.0f}});
    EXPECT_EQ(Dtm().ReadsInFlight(), 1);
}

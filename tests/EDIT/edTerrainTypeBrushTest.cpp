// Brush patterns as the editor loads and samples them, and the terrain-type brush painting through
// them, its transitions and its Ctrl filter.
#include "EDIT/EditorFixture.h"

#include "EDIT/terrain/edBrushPattern.h"
#include "EDIT/core/edEditorConstants.h"
#include "KGE/map/terrain/luaTerrain.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "platform/image/imgFile.h"
#include "platform/sys/sysThread.h"

#include <filesystem>
#include <fstream>

namespace {

using namespace edtest;

// Pixels are listed row by row, width * height of them; scale and angle keep their defaults, which
// the unscaled, unturned samples below rely on.
EDIT::BrushPattern Pattern(int32_t width, int32_t height, std::vector<uint8_t> pixels)
{
    EDIT::BrushPattern pattern;
    pattern.width = width;
    pattern.height = height;
    pattern.pixels = std::move(pixels);
    return pattern;
}

TEST(BrushPattern, SamplesRepeatTurnAndScaleAndAnEmptyPatternPaintsTheChosenType)
{
    EDIT::BrushPattern pattern = Pattern(3, 2, {0, 90, 180, 30, 120, 210});
    EXPECT_EQ(pattern.Sample(1, 0), 90);
    EXPECT_EQ(pattern.Sample(1 + 3, 0), 90); // repeats, though 3 is not a power of two
    // Negative coordinates wrap as well: -2 becomes column 1 of 3 and 2 becomes row 0 of 2, which
    // is the pixel 90.
    EXPECT_EQ(pattern.Sample(-2, 2), 90);
    pattern.scale = 2.0f; // half-way between pixels 0 and 1
    EXPECT_EQ(pattern.Sample(1, 0), 45);
    // At scale 2 the pattern repeats every 6 units instead of 3: 7 / 2 = 3.5 wraps to 0.5, the
    // middle of 0 and 90 again.
    EXPECT_EQ(pattern.Sample(1 + 6, 0), 45);
    pattern.scale = 1.0f;
    pattern.angle = 90.0f; // u follows y, v runs against x
    // u = 1 and v = 0 here, so the turned pattern gives the pixel of column 1, row 0.
    EXPECT_EQ(pattern.Sample(0, 1), 90);
    EXPECT_EQ(EDIT::BrushPattern().Sample(5, 5), 255);
}

// The steepness above which the type brush paints the vertical type is one setting: the terrain's
// script query reads the value of the editor's constant.
TEST_F(EditorTest, TheTerrainQueryReadsTheEditorsSteepnessSetting)
{
    KGE::RegisterTerrainLua(L);
    EXPECT_EQ(Eval("terrain.IsVerticalTerrain(point(800, 800))"), "false"); // flat ground
    // At a threshold of 1 even flat ground counts as vertical, so the same query on the same point
    // changes its answer through the setting alone.
    EDIT::g_VerticalTextureZThreshold.SetValue(1.0f);
    EXPECT_EQ(Eval("terrain.IsVerticalTerrain(point(800, 800))"), "true");
    // The setting is a global that outlives the fixture, so it is not left at 1 for later tests.
    EDIT::g_VerticalTextureZThreshold.SetValue(0.0f);
}

// Runs the type brush against a four-entry table put in place of the global one. The table is
// installed before the base SetUp and given back only after the base TearDown, so the editor never
// runs on a different one.
class TerrainTypeBrushTest : public EditorTest {
protected:
    void SetUp() override
    {
        saved = KGE::g_TerrainTypes;
        // Types 0 (grass), 1 (rock), 2 (sand) and 3 (the grass-rock border).
        KGE::TerrainTypeTable& table = KGE::g_TerrainTypes;
        table = {};
        table.types.resize(4);
        table.order = {0, 1, 2, 3};
        table.changed.assign(4, 0);
        table.transitions.assign(16, -1);
        // The table holds 4 x 4 pairs, with -1 for no transition. Only index 1 is filled, rock
        // painted against grass; the reverse pair, index 4, stays without one.
        table.transitions[1 + 4 * 0] = 3;
        EditorTest::SetUp();
        std::fill_n(terrain->Types(), terrain->TypeCount(), uint8_t(0));
        std::fill_n(terrain->VisibleTypes(), terrain->TypeCount(), uint8_t(0));
        SetInt("EditorState.BrushHorizontalTerrainType", 1);
        SetInt("EditorState.BrushSecHorizontalTerrainType", 2);
        Activate("const.ebtTerrainType", 400);
    }
    void TearDown() override
    {
        EditorTest::TearDown();
        KGE::g_TerrainTypes = saved;
    }
    // Types belong to cells, 16 to a row, not to the 17 height points; a cell is 200 units wide,
    // so 1600 falls in cell 8.
    int TypeAt(int32_t x, int32_t y) const { return terrain->Types()[y * 16 + x]; }
    std::vector<uint8_t> Types() const { return {terrain->Types(), terrain->Types() + terrain->TypeCount()}; }

    KGE::TerrainTypeTable saved;
};

TEST_F(TerrainTypeBrushTest, TheBorderTakesTheTransitionTypeAndUndoRestoresBothMaps)
{
    const std::vector<uint8_t> before = Types();
    Stroke({Point(1600, 1600, 0)});
    EXPECT_EQ(TypeAt(8, 8), 1);
    EXPECT_EQ(TypeAt(6, 8), 3); // the left edge meets grass
    // Cell 4 spans 800 to 1000, at least 600 from the stroke's centre, while the brush reaches
    // 400.
    EXPECT_EQ(TypeAt(4, 8), 0); // beyond the radius
    const std::vector<uint8_t> after = Types();
    EXPECT_TRUE(std::equal(after.begin(), after.end(), terrain->VisibleTypes()));
    Run("editor.Undo()");
    EXPECT_EQ(Types(), before);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), terrain->VisibleTypes()));
    Run("editor.Redo()");
    EXPECT_EQ(Types(), after);

    EXPECT_EQ(Eval("editor.GetNextTerrainType(false)"), "2");
    EXPECT_EQ(Eval("editor.GetPrevTerrainType(true)"), "3"); // below 0 wraps to the last
}

TEST_F(TerrainTypeBrushTest, CtrlRepaintsOnlyTheTypeUnderThePressAndUnknownTypesAreNeverWritten)
{
    // A single sand cell inside the brush's reach, next to the grass cell that is pressed.
    terrain->Types()[8 * 16 + 9] = terrain->VisibleTypes()[8 * 16 + 9] = 2;
    KSL::Terminal::SetKeyThread(plat::CurrentThreadId());
    KSL::Terminal::QueueKbdEvent(KSL::Terminal::KbdEvent::KeyDown, 17, 0, false);
    KSL::Terminal::DispatchInput();
    Stroke({Point(1600, 1600, 0)});
    // Ctrl is let go before the second stroke, which must be stopped by the unknown type and not
    // by the filter.
    KSL::Terminal::QueueKbdEvent(KSL::Terminal::KbdEvent::KeyUp, 17, 0, false);
    KSL::Terminal::DispatchInput();
    EXPECT_EQ(TypeAt(8, 8), 1);
    EXPECT_EQ(TypeAt(9, 8), 2);

    // Type 200 lies outside the four-entry table.
    SetInt("EditorState.BrushHorizontalTerrainType", 200);
    Run("editor.Reload()");
    const std::vector<uint8_t> before = Types();
    Stroke({Point(800, 800, 0)});
    EXPECT_EQ(Types(), before);
    SetInt("EditorState.BrushHorizontalTerrainType", 0);
}

TEST_F(TerrainTypeBrushTest, PatternsLoadInOrderWithTheDefaultFirstAndMixTheSecondaryType)
{
    const std::filesystem::path dir = "Common/UI/Editor/TerrainBrushes";
    std::filesystem::create_directories(dir / "sub");
    // The ASSERT returns from this lambda only, so the test itself goes on after a failed write.
    const auto write = [](const std::filesystem::path& path, plat::ImageFileFormat format, uint32_t w, uint32_t h,
                          uint8_t grey) {
        plat::Image image(plat::GfxFormat::A8R8G8B8, w, h);
        for (uint32_t i = 0; i < w * h; ++i)
            for (uint32_t c = 0; c < 4; ++c)
                image.Bits(0, 0)[i * 4 + c] = c == 3 ? 255 : grey;
        ASSERT_TRUE(plat::SaveImageToFile(image, format, path.string().c_str()));
    };
    write(dir / "b.tga", plat::ImageFileFormat::Tga, 4, 2, 100);
    write(dir / "sub" / "DEFAULT.dds", plat::ImageFileFormat::Dds, 2, 2, 200);
    std::ofstream(dir / "broken.dds") << "not an image";

    editor->Leave();
    // A new editor is made so that the patterns are read from the files just written.
    editor.reset(static_cast<EDIT::Editor*>(EDIT::CreateEditor()));
    editor->Enter();
    // Removed before the first ASSERT, so a failure leaves no files behind; the checks below use
    // what is already loaded.
    std::filesystem::remove_all("Common");
    // Pattern numbers start at 1. The unreadable file still takes a number, as a pattern of width
    // 0, so three files give three patterns.
    ASSERT_NE(editor->GetPattern(3), nullptr);
    EXPECT_EQ(editor->GetPattern(4), nullptr);
    EXPECT_EQ(editor->GetPattern(0), nullptr);
    EXPECT_EQ(editor->GetPattern(1)->width, 2);
    EXPECT_EQ(editor->GetPattern(1)->Sample(0, 0), 200);
    EXPECT_EQ(editor->GetPattern(2)->width, 4);
    EXPECT_EQ(editor->GetPattern(3)->width, 0);

    // Pattern 2 is dark everywhere: the stroke paints the secondary type, turned and scaled or not.
    SetInt("EditorState.BrushPattern", 2);
    Activate("const.ebtTerrainType", 400);
    // The scale is given in percent, so 50 is stored as 0.5. Every pixel of pattern 2 is 100, so
    // turning and scaling cannot change what is sampled.
    Run("editor.SetPatternsAngleScale(45, 50)");
    EXPECT_FLOAT_EQ(editor->GetPattern(2)->scale, 0.5f);
    EXPECT_FLOAT_EQ(editor->GetPattern(2)->angle, 45.0f);
    Stroke({Point(1600, 1600, 0)});
    EXPECT_EQ(TypeAt(8, 8), 2);
    SetInt("EditorState.BrushPattern", 1);
}

} // namespace

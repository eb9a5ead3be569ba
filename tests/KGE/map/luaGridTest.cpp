// The scripts' float grids: the value type, fixed point at the boundary, the basic functions,
// cell operations, filters and resampling, each against a plain double-precision reference.
#include "KGE/lua/ScriptStateFixture.h"

#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaVars.h"

#include "KGE/lua/math/luaPoint.h"
#include "KGE/map/grids/luaGrid.h"

#include <cmath>
#include <vector>

namespace {

class GridTest : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        KGE::LuaRegisterPoint(L);
        KGE::RegisterGridLua(L);
    }

    // The error text of a failing call ("" when it succeeds).
    std::string ErrorOf(const char* text)
    {
        const int top = lua_gettop(L);
        std::string error;
        if (luaL_loadstring(L, text) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1);
        lua_settop(L, top);
        return error;
    }

    // The cells of global grid `name`, read through the engine, in data order.
    std::vector<float> Cells(const char* name)
    {
        lua_getglobal(L, name);
        KGE::FloatGrid* g = KGE::LuaCheckGrid(L, -1);
        std::vector<float> cells(g->data, g->data + g->count);
        lua_pop(L, 1);
        return cells;
    }
};

TEST_F(GridTest, ValuesCrossTheBoundaryInFixedPoint)
{
    struct Case {
        const char* expression;
        const char* result;
    } cases[] = {
        {"grid(4):size()", "4"},
        {"grid(4):get(3, 3)", "0"},
        {"grid(4):get(4, 0)", "1024000000"},
        {"grid(4):get(-1, 0)", "1024000000"},
        {"grid(2, {{1024, 2048}, {3072, 4096}}):get(1, 0)", "2048"},
        {"grid(2, {{1024, 2048}, {3072, 4096}}):get(0, 1)", "3072"},
        {"grid(2, {{1024, 2048}, {3072, 4096}})(5, -3)", "2048"},
        {"grid(2, {{1024, 2048}, {3072, 4096}})(0, 1, 1)", "3"},
        {"gridscale()", "1024"},
        {"IsGrid(grid(1)), IsGrid({}), IsGrid(grid())", "true"},
        {"#grid(2):GetData()", "16"},
        {"grid(2, {{1024, 1024}, {2048, 2048}}):GetBinData(1, 2)", "6AMAANAHAAA="},
        {"grid(2, 7):get(1, 1) == grid(2, 7):get(1, 1)", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
    Run("g = grid(2) g:set(0, 0, 1536) g:set(9, 9, 5) small = grid(1, {{-1}}) / 10240");
    EXPECT_EQ(Eval("g:get(0, 0)"), "1536");
    EXPECT_EQ(Eval("small:get(0, 0)"), "0"); // -0.0001 truncates toward zero
    Run("t = grid(2) t:sett({{1024, 2048}, {3072, 4096}})");
    EXPECT_EQ(Eval("t:get(0, 1)"), "2048");
    EXPECT_EQ(Eval("t:get(1, 0)"), "3072");
}

TEST_F(GridTest, CopiesShiftsAndFramesWrapAcrossTheEdges)
{
    Run("g = grid(3, {{0, 1024, 2048}, {3072, 4096, 5120}, {6144, 7168, 8192}})");
    Run("c = g:clone(point(-4, 2), 2) o = g:offset(-4, 1) e = g:extend(4, 512)");
    EXPECT_EQ(Cells("c"), (std::vector<float>{8, 6, 2, 0}));
    EXPECT_EQ(Cells("o"), (std::vector<float>{7, 8, 6, 1, 2, 0, 4, 5, 3}));
    EXPECT_EQ(Cells("e"), (std::vector<float>{0, 1, 2, 0.5, 3, 4, 5, 0.5, 6, 7, 8, 0.5, 0.5, 0.5, 0.5, 0.5}));
    Run("f = grid(3):frame_i(1024, 1)");
    EXPECT_EQ(Cells("f"), (std::vector<float>{1, 1, 1, 1, 0, 1, 1, 1, 1}));
    Run("s = g:GetData() h = grid(3) h:SetData(s) h:SetData('short')");
    EXPECT_EQ(Cells("h"), Cells("g"));
}

TEST_F(GridTest, EmptyAndFreedGridsAndForeignValuesAreRefused)
{
    EXPECT_NE(ErrorOf("local g = grid(2) / grid(3) g:get(0, 0)").find("'grid' data is empty"), std::string::npos);
    EXPECT_NE(ErrorOf("local g = grid(2) g:free() g:get(0, 0)").find("'grid' data is empty"), std::string::npos);
    EXPECT_EQ(Eval("(function() local g = grid(2) g:free() return g:size() end)()"), "2");
    EXPECT_NE(ErrorOf("grid(0):size()").find("'grid' data is empty"), std::string::npos);
    EXPECT_NE(ErrorOf("local g = 2 + grid(2)").find("'grid' expected"), std::string::npos);
    EXPECT_NE(ErrorOf("grid(2):sett(5)").find("'table' expected"), std::string::npos);
    EXPECT_NE(ErrorOf("grid({}, {})").find("#1 to 'grid' ('number' expected)"), std::string::npos);
    EXPECT_NE(ErrorOf("min(grid(2))").find("need at least 2 parameters"), std::string::npos);
    EXPECT_NE(ErrorOf("max(grid(2), grid(3))").find("#2"), std::string::npos);
    EXPECT_NE(ErrorOf("getmaxidx(grid(2))").find("need more at least 2 parameters"), std::string::npos);
}

TEST_F(GridTest, CellOperationsMatchTheirDefinitions)
{
    Run("g = grid(2, {{0, 1024}, {2048, 1024}}) h = grid(2, {{1024, 1024}, {0, 3072}})");
    struct Case {
        const char* expression;
        std::vector<float> cells;
    } cases[] = {
        {"g + 512", {0.5, 1.5, 2.5, 1.5}},
        {"g - 512", {-0.5, 0.5, 1.5, 0.5}},
        // The least integer is subtracted as the positive 2^31, not negated onto itself.
        {"g - (-2147483647 - 1)", {2097152, 2097153, 2097154, 2097153}},
        {"g * 2048", {0, 2, 4, 2}},
        {"g / 2048", {0, 0.5, 1, 0.5}},
        {"-g", {-0.0f, -1, -2, -1}},
        {"g + h", {1, 2, 2, 4}},
        {"g / h", {0, 1, INFINITY, 1.0f / 3}},
        {"g:muldiv(3072, 1024)", {0, 3, 6, 3}},
        {"g:clamp(512, 1024)", {0.5, 1, 1, 1}},
        {"g:band(0, 1024)", {0, 1, 0, 1}},
        {"g:mask(0, 1024)", {0, 1, 0, 1}},
        {"g:oneminus()", {1024, 1023, 1022, 1023}},
        {"g:invert()", {2, 1, 0, 1}},
        {"g:normalize()", {0, 0.5, 1, 0.5}},
        {"g:normalize(h)", {0, 1, 0, 1}},
        {"g:power(2048)", {0, 1, 4, 1}},
        {"min(g, h)", {0, 1, 0, 1}},
        {"max(g, h)", {1, 1, 2, 3}},
        {"getmaxidx(g, h, g)", {2, 1, 1, 2}},
        {"g:getmaxmask(h)", {0, 1, 1, 0}},
        {"grid(1, {{170 * 1024}}):AddAngle(20 * 1024)", {-170}},
        {"grid(1, {{-180 * 1024}}):AddAngle(0)", {180}},
        {"grid(1, {{0}}):AddAngle(2000000000)", {125}},
        {"grid(1, {{1024}}):atan()", {45}},
        {"atan2(grid(1, {{1024}}), grid(1, {{-1024}}))", {135}},
    };
    for (const Case& c : cases) {
        Run((std::string("r = ") + c.expression).c_str());
        const std::vector<float> cells = Cells("r");
        ASSERT_EQ(cells.size(), c.cells.size()) << c.expression;
        for (size_t i = 0; i < cells.size(); ++i)
            if (std::isinf(c.cells[i]))
                EXPECT_EQ(cells[i], c.cells[i]) << c.expression << " cell " << i;
            else
                EXPECT_NEAR(cells[i], c.cells[i], 1e-4) << c.expression << " cell " << i;
    }
    EXPECT_EQ(Eval("g:add_i(h) == g"), "true");
    EXPECT_EQ(Cells("g"), (std::vector<float>{1, 2, 2, 4}));
    Run("g:add_i(grid(3)) g:mul_i(512) g:muldiv_i(1024, 0) g:addmul_i(h, 2048)");
    EXPECT_EQ(Cells("g"), (std::vector<float>{2.5, 3, 1, 8}));
}

// A flat grid lies at its minimum everywhere: it normalises to 0, and the widest float range is no
// overflow. A cell that would not be a number is refused, and an in-place operation refused keeps
// the grid as it was; an infinity, as division by 0 leaves it, stays a value.
TEST_F(GridTest, CellsAreAlwaysNumbers)
{
    Run("flat = grid(2, {{5120, 5120}, {5120, 5120}}) one = grid(2, {{1024, 0}, {1024, 0}})");
    // -FLT_MAX, 0, FLT_MAX, FLT_MAX as the machine's bytes.
    Run("wide = grid(2) wide:SetData(string.char(255, 255, 127, 255, 0, 0, 0, 0, 255, 255, 127, 127, 255, 255, "
        "127, 127))");
    struct Normalised {
        const char* expression;
        std::vector<float> cells;
    } normalised[] = {
        {"flat:normalize()", {0, 0, 0, 0}},
        {"flat:normalize(one)", {0, 0, 0, 0}},
        {"flat:clone(point(0, 0), 2):normalize_i()", {0, 0, 0, 0}},
        {"wide:normalize()", {0, 0.5, 1, 1}},
    };
    for (const Normalised& c : normalised) {
        Run((std::string("r = ") + c.expression).c_str());
        EXPECT_EQ(Cells("r"), c.cells) << c.expression;
    }

    Run("g = grid(2, {{0, 1024}, {2048, 1024}}) h = grid(2, {{1024, 1024}, {0, 3072}}) i = g / h");
    const std::vector<float> withInfinity = Cells("i");
    const char* refused[] = {
        "local r = g / grid(2)", // 0 / 0
        "local r = i - i",
        "local r = i * 0",
        "local r = i:normalize()",
        "i:mul_i(0)",
        "i:add_i(-i)",
        "i:addmul_i(i, -1024)",
        "i:muldiv_i(0, 1024)",
        "i:normalize_i()",
        "i:SetData(string.char(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192, 127, 0, 0, 0, 0))",
    };
    for (const char* call : refused) {
        EXPECT_NE(ErrorOf(call).find("not a number"), std::string::npos) << call;
        EXPECT_EQ(Cells("i"), withInfinity) << call;
    }
    // The lowest bin of a range reaching infinity reads as the minimum.
    EXPECT_EQ(Eval("i:level(0)"), "0");
    EXPECT_EQ(Eval("i:level(1024)"), "2147483647");
}

TEST_F(GridTest, ExtremesLevelsAndBisectedOffsets)
{
    Run("g = grid(2, {{1024, 3072}, {0, 3072}})");
    Run("lo, hi, at0, at1 = g:minmax()");
    EXPECT_EQ(Eval("lo .. ' ' .. hi .. ' ' .. tostring(at0) .. ' ' .. tostring(at1)"), "0 3072 (0, 1) (1, 1)");
    EXPECT_EQ(Eval("g:level(0)"), "0");
    EXPECT_EQ(Eval("g:level(1024)"), "3072");
    // Two of four cells reach bin 341, which is not above half of them: the level is the top bin.
    EXPECT_EQ(Eval("g:level(512)"), "3069");
    EXPECT_EQ(Eval("g:level(256)"), "1023");
    EXPECT_EQ(Eval("grid(3):level(512)"), "0"); // a constant grid has one bin
    EXPECT_EQ(Eval("g:level(512, 4000, 5000)"), "0");
    // Half the masked cells lie below h + c: c lies between the second and third differences.
    Run("h = grid(2) m = grid(2, {{1024, 1024}, {1024, 1024}}) c = g:MaskLevel(h, m, 50)");
    const int c = std::stoi(Eval("c"));
    EXPECT_GT(c, 1024);
    EXPECT_LE(c, 3072);
    EXPECT_EQ(Eval("g:MaskLevel(h, grid(2), 50)"), Eval("g:MaskLevel(h, grid(2), 10)"));
}

// A double-precision oracle of the wrapping box blur.
std::vector<double> ReferenceBlur(const std::vector<float>& cells, int side, int r)
{
    std::vector<double> out(cells.size());
    const double divisor = (2.0 * r + 1) * (2.0 * r + 1);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            double sum = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    sum += cells[((x + dx + side) % side) + side * ((y + dy + side) % side)];
            out[x + side * y] = sum / divisor;
        }
    return out;
}

TEST_F(GridTest, FiltersMatchPlainReferences)
{
    Run("g = grid(8, 99)");
    const std::vector<float> cells = Cells("g");
    for (int r : {1, 2, 3}) {
        Run(("b = g:blur(" + std::to_string(r) + ")").c_str());
        const std::vector<float> blurred = Cells("b");
        const std::vector<double> expected = ReferenceBlur(cells, 8, r);
        for (size_t i = 0; i < cells.size(); ++i)
            EXPECT_NEAR(blurred[i], expected[i], 1e-5) << "radius " << r << " cell " << i;
    }
    Run("one = grid(4) one:set(0, 0, 1024) one:blur_i(1)");
    const std::vector<float> spread = Cells("one");
    for (int i : {0, 1, 3, 4, 5, 7, 12, 13, 15})
        EXPECT_NEAR(spread[i], 1.0 / 9, 1e-6) << i;
    EXPECT_EQ(spread[2], 0.0f);
    // Weighted: all weights 1 give the mean; a weightless cell keeps its value.
    Run("w = grid(8) + 1024 w:set(2, 2, 0) wb = g:blur(w, 1)");
    const std::vector<float> weighted = Cells("wb");
    const std::vector<double> mean = ReferenceBlur(cells, 8, 1);
    EXPECT_NEAR(weighted[0], mean[0], 1e-5);
    EXPECT_EQ(weighted[2 + 8 * 2], cells[2 + 8 * 2]);
    Run("k = grid(1, {{2048}}) d = g:convolve(k)");
    const std::vector<float> doubled = Cells("d");
    for (size_t i = 0; i < cells.size(); ++i)
        EXPECT_FLOAT_EQ(doubled[i], 2 * cells[i]);
    Run("p = grid(4, {{0, 1024, 2048, 3072}, {0, 1024, 2048, 3072}, {0, 1024, 2048, 3072}, {0, 1024, 2048, 3072}})"
        "s = p:slope()");
    EXPECT_EQ(Cells("s"), (std::vector<float>{0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
    Run("line = grid(5) for x = 0, 4 do line:set(x, 2, 1024) end o = line:orientation(1)");
    EXPECT_NEAR(Cells("o")[2 + 5 * 2], 0.0f, 1e-4);
}

// Convolution and orientation over large grids and windows are ordinary work: each gives its grid,
// and one that would run for hours is ended by the script's time limit like a script's own loop.
TEST_F(GridTest, LargeWindowFiltersWorkAndLongOnesAreStopped)
{
    Run("k3 = grid(3) + 1024 k1 = grid(1) + 1024");
    for (const char* call : {"return grid(1024, 1):orientation(2):size()", "return grid(512, 1):orientation(4):size()",
                             "return grid(2048, 1):convolve(k3):size()", "return grid(4097, 1):convolve(k1):size()"}) {
        ASSERT_EQ(luaL_loadstring(L, call), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << call << ": " << lua_tostring(L, -1);
        EXPECT_GT(lua_tointeger(L, -1), 0) << call;
        lua_pop(L, 1);
    }
    auto* limit = dynamic_cast<KGE::LuaInt*>(KGE::LuaVar::Find("config.LuaWatchdogSeconds"));
    ASSERT_NE(limit, nullptr);
    const int32_t usual = limit->GetValue();
    limit->SetValue(1);
    // The third spends its time on the angle table and on cells it skips, the last on a region that
    // covers the grid.
    for (const char* call : {"function Long() return grid(1024, 1):orientation(1024) end",
                             "function Long() return grid(2048, 1):convolve(grid(2048) + 1024) end",
                             "function Long() return grid(8192):orientation(8192) end",
                             "function Long() return grid(8192):ContiniousMask(1, 1) end"}) {
        Run(call);
        KGE::LuaPushFunction(L, nullptr, "Long");
        ASSERT_NE(KGE::LuaProtectedCall(L, 0, 0, "Long"), 0) << call;
        EXPECT_NE(std::string(lua_tostring(L, -1)).find("was stopped"), std::string::npos) << lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    limit->SetValue(usual);
}

TEST_F(GridTest, ResizingAveragesRepeatsOrInterpolates)
{
    Run("g = grid(4) for y = 0, 3 do for x = 0, 3 do g:set(x, y, (x + 4 * y) * 1024) end end");
    Run("a = g:resize(2) b = g:resize(3) c = g:resizenointerpolation(8) d = g:resizenointerpolation(9)");
    EXPECT_EQ(Cells("a"), (std::vector<float>{2.5, 4.5, 10.5, 12.5}));
    for (float v : Cells("b"))
        EXPECT_EQ(v, 0.0f);
    const std::vector<float> repeated = Cells("c");
    EXPECT_EQ(repeated[0], 0.0f);
    EXPECT_EQ(repeated[3 + 8 * 2], 5.0f);
    const std::vector<float> nine = Cells("d");
    EXPECT_EQ(nine[8 + 9 * 0], 0.0f);
    EXPECT_EQ(nine[7 + 9 * 7], 15.0f);
    // Cubic interpolation passes through the source cells at the block's first sub-cell.
    Run("u = g:resize(8)");
    const std::vector<float> up = Cells("u");
    EXPECT_FLOAT_EQ(up[2 + 8 * 2], 5.0f);
    EXPECT_FLOAT_EQ(up[4 + 8 * 6], 14.0f);
}

TEST_F(GridTest, ShapesAddDiscsAndFillEllipses)
{
    Run("g = grid(8) lo, hi = g:AddCircle(2048, point(400, 400), 200, 200, 100, 0, 1536)");
    const std::vector<float> disc = Cells("g");
    EXPECT_EQ(disc[4 + 8 * 4], 1.5f);
    EXPECT_EQ(disc[2 + 8 * 4], 1.5f);
    EXPECT_EQ(disc[1 + 8 * 4], 0.0f);
    EXPECT_EQ(disc[2 + 8 * 2], 0.0f);
    EXPECT_EQ(Eval("lo .. ' ' .. hi"), "1024 1536");
    Run("f = grid(8) f:AddCircle(1024, point(400, 400), 0, 200, 100, 0, 4096)");
    EXPECT_NEAR(Cells("f")[3 + 8 * 4], 0.5f, 1e-6);
    Run("e = grid(8) e:AddEllipse(1024, point(4, 4), 0, 3, 1, 0, 1)");
    const std::vector<float> ellipse = Cells("e");
    EXPECT_EQ(ellipse[4 + 8 * 4], 1.0f);
    EXPECT_EQ(ellipse[2 + 8 * 4], 1.0f);
    EXPECT_EQ(ellipse[4 + 8 * 3], 0.5f);
    Run("z = grid(4) z:AddEllipse(1024, point(2, 2), 90, 0, 0, 0, 1) z:AddEllipse(1024, point(2, 2), 90, 2, 1, 0, 1)");
    EXPECT_EQ(Cells("z")[2 + 4 * 2], 1.0f);
    // Turned by 30 degrees the extremes lie 18.03 and 13.23 from the centre: the covered cells end
    // at the centre plus or minus the whole offsets, so (11, 30) and (30, 16) stay untouched.
    Run("t = grid(64) t:AddEllipse(1024, point(30, 30), 30, 20, 10, 0, 1)");
    const std::vector<float> turned = Cells("t");
    EXPECT_EQ(turned[11 + 64 * 30], 0.0f);
    EXPECT_EQ(turned[12 + 64 * 30], 0.5f);
    EXPECT_EQ(turned[30 + 64 * 16], 0.0f);
    EXPECT_EQ(turned[30 + 64 * 17], 0.5f);
    EXPECT_EQ(turned[47 + 64 * 30], 0.5f);
    EXPECT_EQ(turned[48 + 64 * 30], 0.0f);
}

// Cells inside the stretched disc, worked by hand: cell size 100, centre (400, 400) and radius 150
// cover columns and rows 3 .. 5. A stretch that makes a cell's offset 2^32 squares it to 2^64, which
// a 64-bit square reads as 0: such a cell lies far outside.
TEST_F(GridTest, StretchedDiscsWriteOnlyTheCellsInsideThem)
{
    struct Case {
        const char* call;
        std::vector<int> columns, rows; // the cells written are every column with every row
    } cases[] = {
        {"g:AddCircle(1024, point(400, 400), 150, 150, 100, 0, 4096)", {3, 4, 5}, {3, 4, 5}},
        // Columns from the centre on at twice their distance: column 5 lies 200 away.
        {"g:AddCircle(1024, point(400, 400), 150, 150, 100, 0, 4096, point(200, 100))", {3, 4}, {3, 4, 5}},
        // Rows above the centre at twice their distance: row 3 lies 200 away.
        {"g:AddCircle(1024, point(400, 400), 150, 150, 100, 0, 4096, point(100, -200))", {3, 4, 5}, {4, 5}},
        // Column or row 4 lies 512 past the centre's cell corner, stretched to 2^32.
        {"g:AddCircle(1024, point(4512, 4000), 200, 200, 1000, 0, 4096, point(838860800, 0))", {}, {}},
        {"g:AddCircle(1024, point(4000, 4512), 200, 200, 1000, 0, 4096, point(0, 838860800))", {}, {}},
    };
    for (const Case& c : cases) {
        Run((std::string("g = grid(8) lo, hi = ") + c.call).c_str());
        std::vector<float> expected(64, 0.0f);
        for (int x : c.columns)
            for (int y : c.rows)
                expected[size_t(x + 8 * y)] = 1.0f;
        EXPECT_EQ(Cells("g"), expected) << c.call;
        EXPECT_EQ(Eval("lo .. ' ' .. hi"), c.columns.empty() ? "1024 0" : "1024 1024") << c.call;
    }
}

TEST_F(GridTest, CollectionsFollowTheThrottle)
{
    Run("SetVar = nil");
    // Every grid counts its cells; with a zero limit the 65th push collects the garbage grids.
    Run("for i = 1, 200 do local g = grid(16) end");
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), 4096);
}

} // namespace

// Grid cells live outside the script heap but count against the scripts' memory limit with it: a
// grid past the limit is empty, the cells of dropped grids are collected to make room, and the heap
// cannot grow into what the grids hold.
TEST_F(GridTest, GridsCountAgainstTheScriptsMemoryLimit)
{
    KGE::LuaVar* limit = KGE::LuaVar::Find("config.LuaHeapLimitMb");
    ASSERT_NE(limit, nullptr);
    auto setLimit = [&](size_t bytes) {
        lua_pushinteger(L, lua_Integer(bytes >> 20));
        ASSERT_TRUE(KGE::SetFromLua(*limit, L, -1));
        lua_pop(L, 1);
    };
    constexpr size_t kGrid2048 = size_t(2048) * 2048 * sizeof(float);
    setLimit(KGE::kLuaPoolSize + 3 * kGrid2048);
    Run("a, b, c = grid(2048), grid(2048), grid(2048)");
    EXPECT_EQ(KGE::LuaOutsideHeapBytes(), 3 * kGrid2048);
    EXPECT_NE(ErrorOf("grid(2048):size()").find("'grid' data is empty"), std::string::npos);
    EXPECT_NE(ErrorOf("grid(32767):size()").find("'grid' data is empty"), std::string::npos);
    EXPECT_NE(ErrorOf("a:clone(point(0, 0), 2048):size()").find("'grid' data is empty"), std::string::npos);
    // A dropped grid is collected to make room; a freed one gives its cells back at once.
    Run("a = nil d = grid(2048) b:free() e = d:clone(point(0, 0), 2048)");
    EXPECT_EQ(Eval("d:size() + e:size()"), "4096");
    EXPECT_EQ(KGE::LuaOutsideHeapBytes(), 3 * kGrid2048);
    // The heap may not grow into the grids' share: a block of 273 MiB, which the limit holds beside
    // the first block, is refused while the grids hold 48 MiB and taken once they are gone.
    setLimit(KGE::kLuaPoolSize + (size_t(300) << 20));
    EXPECT_EQ(KGE::LuaPoolAlloc(nullptr, nullptr, 0, KGE::kLuaPoolSize + 1), nullptr);
    Run("b, c, d, e = nil collectgarbage()");
    EXPECT_EQ(KGE::LuaOutsideHeapBytes(), 0u);
    void* block = KGE::LuaPoolAlloc(nullptr, nullptr, 0, KGE::kLuaPoolSize + 1);
    EXPECT_NE(block, nullptr);
    KGE::LuaPoolAlloc(nullptr, block, KGE::kLuaPoolSize + 1, 0);
    setLimit(size_t(1024) << 20);
}

// Code renderables: the class that chooses each, the members the script thread copies, and what
// the render thread draws.
#include "SceneRealm.h"
#include "WorldFixture.h"

#include "KGE/lua/luaClassManager.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/math/luaPoint.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KR/scene/overlays/krCodeRenderables.h"
#include "KR/ui/krFontFace.h"
#include "platform/gfx/gfxNullBackend.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Classes by their ancestors.
class Classes final : public KGE::IClassManager {
public:
    // Looks the name up among the ancestors listed for the class. Indexing the map with a class it
    // lacks adds an empty entry, so the answer is false, but ClassExists reports that class from
    // then on. GetAncestors has the same effect.
    bool HasAncestor(KSL::StrID className, KSL::StrID name) override
    {
        for (KSL::StrID ancestor : ancestors[className])
            if (ancestor == name)
                return true;
        return false;
    }
    // A stub: it answers no even for classes whose ancestors are listed, so a test that depends on
    // this query needs a real body here.
    bool HasAnyAncestor(KSL::StrID, const KGE::ClassList&) override { return false; }
    void GetParents(KSL::StrID, KGE::ClassList&) override {}
    void GetAncestors(KSL::StrID className, KGE::ClassList& list) override { list = ancestors[className]; }
    bool ClassExists(KSL::StrID className) override { return ancestors.count(className) != 0; }
    void EnumClasses(KGE::IClassEnum*) override {}

    // Filled by the fixture's Object(). The name itself is not in its own list, so a class does
    // not count as its own ancestor unless a test lists it.
    std::map<KSL::StrID, KGE::ClassList> ancestors;
};

// Each test builds an object with Object(), turns it into a renderable with Make(), copies its
// members with UpdateCodeRenderables() and draws with RenderCodeRenderables(). Both the script
// side and the render side run on the test's own thread, so a change to an object shows only after
// the next update.
class CodeRenderables : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        KGE::g_pLuaState = KGE::LuaCreateState();
        // Registered before any test script runs, because the member strings call point(x, y)
        // while their table is being built.
        KGE::LuaRegisterPoint(KGE::g_pLuaState);
        KGE::LuaRegisterPointFunctions(KGE::g_pLuaState);
        savedClasses = KGE::g_pClassManager;
        KGE::g_pClassManager = &classes;
        backend = static_cast<plat::GfxNullBackend*>(&KR::s_pDevice->Backend());
    }
    void TearDown() override
    {
        // The renderables go first, while the objects they were made from still stand. The Lua
        // state is closed last, after the world, so that whatever the earlier steps release can
        // still reach it.
        renderables.clear();
        KGE::g_pClassManager = savedClasses;
        realm.reset();
        // The terrain rectangle test installs a drawer that writes into its own list; without this
        // reset, later tests would go on using it.
        KR::SetTerrainLineDrawer(nullptr);
        WorldTest::TearDown();
        KGE::LuaCloseState();
    }
    // An object of a class deriving from the bases, with a script table holding `members`.
    KGE::GameObject& Object(const char* className, std::vector<const char*> bases, const std::string& members)
    {
        KGE::ClassList list;
        for (const char* base : bases)
            list.push_back(KSL::StrID(base));
        classes.ancestors[KSL::StrID(className)] = list;
        KGE::GameObject& object = MakeObject(MakeClass(className, nullptr), {100, 200, 300});
        lua_State* L = KGE::g_pLuaState;
        // The members become the body of a table constructor, so an empty string gives an empty
        // table. The chunk leaves that table on top of the stack, where TakeScriptTable expects
        // it.
        EXPECT_EQ(luaL_dostring(L, ("return {" + members + "}").c_str()), 0) << lua_tostring(L, -1);
        TakeScriptTable(L, object);
        return object;
    }
    // Sets a member of the object's script table to the value on top of the stack, and pops it.
    static void SetMember(KGE::GameObject& object, const char* key)
    {
        lua_State* L = KGE::g_pLuaState;
        // The lookup pushes the table and returns the stack top from before the push, which is the
        // index of the value. With the value at 1, the table lands at 2 and the copy of the value
        // at 3; lua_setfield pops the copy, and lua_settop(0) drops the table and the value.
        const int top = KGE::LookupLuaTable(&object);
        lua_pushvalue(L, top);
        lua_setfield(L, -2, key);
        lua_settop(L, top - 1);
    }
    // The fixture owns the result. A class with no renderable gives null, which is stored as well,
    // so renderables.back() is the outcome of the latest call either way.
    KR::ICodeRenderable* Make(KGE::GameObject& object)
    {
        renderables.emplace_back(KR::CreateCodeRenderable(&object));
        return renderables.back().get();
    }
    // Returns the draw lines traced since the last clearing, cut before " start" so that
    // expectations do not depend on where in a buffer a draw begins. It empties the trace, so a
    // second call returns only newer draws.
    std::vector<std::string> Draws()
    {
        std::vector<std::string> draws;
        for (const std::string& line : backend->trace)
            if (line.rfind("Draw", 0) == 0)
                draws.push_back(line.substr(0, line.find(" start")));
        backend->trace.clear();
        return draws;
    }

    // Filled only by tests that need a current realm, such as the one that clamps points to the
    // map's size.
    std::optional<krtest::CurrentRealm> realm;
    Classes classes;
    KGE::IClassManager* savedClasses = nullptr;
    plat::GfxNullBackend* backend = nullptr;
    std::vector<std::unique_ptr<KR::ICodeRenderable>> renderables;
};

} // namespace

TEST_F(CodeRenderables, TheFirstBaseClassInTheTableChoosesTheRenderable)
{
    // Counted relative to what is already alive, since the counter is global and not the fixture's
    // own.
    const size_t before = KR::GetCodeRenderableCount();
    // Circle comes first in the class's own list, yet Sphere wins: the order of the renderables'
    // table decides, not the order of the ancestors.
    EXPECT_NE(dynamic_cast<KR::SphereCR*>(Make(Object("Ball", {"Circle", "Sphere"}, ""))), nullptr);
    EXPECT_EQ(dynamic_cast<KR::CircleCR*>(renderables.back().get()), nullptr) << "Sphere is tested first";
    EXPECT_NE(dynamic_cast<KR::TerrainRectCR*>(Make(Object("Plot", {"TerrainRect", "Mesh"}, ""))), nullptr);
    EXPECT_EQ(Make(Object("Rock", {"CObject"}, "")), nullptr);
    EXPECT_EQ(KR::GetCodeRenderableCount(), before + 2);
    renderables.clear();
    EXPECT_EQ(KR::GetCodeRenderableCount(), before);
}

TEST_F(CodeRenderables, UpdateCopiesMembersAndVisibilityFollowsTheOwnerAndItsParent)
{
    KGE::GameObject& ball = Object("Ball", {"Sphere"}, "color = 255, radius = 150");
    auto* sphere = static_cast<KR::SphereCR*>(Make(ball));
    KR::UpdateCodeRenderables();
    EXPECT_TRUE(sphere->m_bVisible);
    EXPECT_EQ(sphere->m_nColour, 255u);
    // Script lengths are in hundredths of a metre and the renderable holds metres: radius 150
    // becomes 1.5, and the object's y of 200 becomes 2.0.
    EXPECT_FLOAT_EQ(sphere->m_fRadius, 1.5f);
    EXPECT_FLOAT_EQ(sphere->m_vCentre[1], 2.0f);
    KGE::GameObject& holder = Object("Holder", {}, "");
    ExOf(ball).parent = &holder;
    // Only the parent loses its visible flag; the ball keeps its own, so the hiding can come from
    // nowhere but the parent.
    holder.enumFlags = 0;
    KR::UpdateCodeRenderables();
    EXPECT_FALSE(sphere->m_bVisible) << "a hidden parent hides it";
    backend->trace.clear();
    KR::RenderCodeRenderables(engine->m_pRenderSlot.load()->MainView());
    EXPECT_TRUE(Draws().empty());
}

TEST_F(CodeRenderables, MeshPointsAreReadWhenMarkedAndClampedToTheMap)
{
    realm.emplace();
    (*realm)->SizeTerrain(17); // 3200 x 3200 units
    KGE::GameObject& object = Object(
        "Line", {"Mesh"}, "color = 1, prim_type = 6, __points = {point(5000, 10), point(20, 30), point(-5, 40)}");
    auto* mesh = static_cast<KR::MeshCR*>(Make(object));
    KR::UpdateCodeRenderables();
    EXPECT_TRUE(mesh->m_points.empty()) << "points without their update mark are not read";

    // Leaves true on top of the stack for SetMember to take.
    ASSERT_EQ(luaL_dostring(KGE::g_pLuaState, "return true"), 0);
    SetMember(object, "__points_update");
    KR::UpdateCodeRenderables();
    ASSERT_EQ(mesh->m_points.size(), 3u);
    // The map spans 0 to 3200, so x = 5000 is pulled back to 3200 and, below, x = -5 is raised to
    // 0.
    EXPECT_EQ(mesh->m_points[0].x, 3200);
    EXPECT_EQ(mesh->m_points[2].x, 0);
    EXPECT_FALSE(KGE::GetLuaMemberBool(KSL::StrID("__points_update"), &object)) << "the mark is taken";
    // A single colour stays one entry and is not repeated for the three points.
    EXPECT_EQ(mesh->m_colours, std::vector<int32_t>{1});
    backend->trace.clear();
    KR::RenderCodeRenderables(engine->m_pRenderSlot.load()->MainView());
    EXPECT_EQ(Draws(), std::vector<std::string>{"Draw memory points prims=3"});
}

TEST_F(CodeRenderables, TerrainRectanglesNeedFourPointsAndDrawTheirEdgesAlongTheTerrain)
{
    // Static because the drawer is a lambda without captures and can reach only such variables. It
    // outlives the test, hence the clearing before use.
    static std::vector<std::pair<KSL::Point, KSL::Point>> lines;
    lines.clear();
    KR::SetTerrainLineDrawer(
        [](const KSL::Point& from, const KSL::Point& to, uint32_t) { lines.emplace_back(from, to); });
    KGE::GameObject& object =
        Object("Plot", {"TerrainRect"},
               "color = 7, __points_update = true, __points = {point(0, 0), point(10, 0), point(10, 10)}");
    auto* rect = static_cast<KR::TerrainRectCR*>(Make(object));
    KR::UpdateCodeRenderables();
    EXPECT_FALSE(rect->m_bVisible) << "three points";
    lua_State* L = KGE::g_pLuaState;
    ASSERT_EQ(luaL_dostring(L, "return {color = 7, __points_update = true,"
                               " __points = {point(0, 0), point(10, 0), point(10, 10), point(0, 10)}}"),
              0);
    // Replaces the whole script table, so the new one must carry its own update mark for the four
    // points to be read.
    TakeScriptTable(L, object);
    KR::UpdateCodeRenderables();
    EXPECT_TRUE(rect->m_bVisible);
    KR::RenderCodeRenderables(engine->m_pRenderSlot.load()->MainView());
    // Pairs of point indices, in drawing order. The closing edge runs from 0 to 3, not from 3 to
    // 0, and the comparison below respects direction.
    const std::vector<std::pair<int, int>> expected = {{0, 1}, {1, 2}, {2, 3}, {0, 3}};
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].first, rect->m_points[size_t(expected[i].first)]) << i;
        EXPECT_EQ(lines[i].second, rect->m_points[size_t(expected[i].second)]) << i;
    }
}

// A label's text is drawn by its font into a texture of its own, as wide as its widest line and as
// high as its lines together; a new text builds it again.
TEST_F(CodeRenderables, LabelsDrawTheirLinesIntoATextureWithTheirFont)
{
    KGE::GameObject& object = Object("Sign", {"Text"}, "text = 'Hi\\nthere', color1 = -1");
    auto* label = static_cast<KR::TextCR*>(Make(object));
    KR::UpdateCodeRenderables();
    KR::RenderCodeRenderables(engine->m_pRenderSlot.load()->MainView());
    ASSERT_NE(label->m_pTexture, nullptr) << "the font draws the text";
    // The script names no font, so this is the one a label falls back to; the sizes below match
    // only if both use the same.
    KR::IFontFace* font = KR::UIL::GetFontFace(KR::UIL::GetFontID("Tahoma, 10"));
    ASSERT_NE(font, nullptr);
    const KSL::Box widest = font->Measure("there", nullptr), line = font->Measure("Hi", nullptr);
    EXPECT_EQ(label->m_nTextureWidth, widest.max.x - widest.min.x);
    EXPECT_EQ(label->m_nTextureHeight, (line.max.y - line.min.y) + (widest.max.y - widest.min.y));
    const int twoLines = label->m_nTextureHeight;
    // Text needs no update mark, unlike points: the changed string alone makes the label build its
    // texture again.
    lua_pushstring(KGE::g_pLuaState, "one line");
    SetMember(object, "text");
    KR::UpdateCodeRenderables();
    KR::RenderCodeRenderables(engine->m_pRenderSlot.load()->MainView());
    EXPECT_LT(label->m_nTextureHeight, twoLines);
}

// A label's picture is clipped to 4096 pixels a side: a long line or many lines of a large font would
// otherwise ask for gigabytes.
TEST_F(CodeRenderables, LabelPicturesAreClippedToTheLargestSide)
{
    struct Case {
        std::string text;
        // Whether each side should reach the limit. Both are compared in both directions, so a
        // side that fits must also stay below 4096; in the second case a single W is narrower than
        // that.
        bool wide, high;
    } const cases[] = {
        {std::string(60000, 'W'), true, false},
        {[] {
             std::string lines;
             for (int i = 0; i < 4000; ++i)
                 lines += "W\n";
             return lines;
         }(),
         false, true},
    };
    for (const Case& c : cases) {
        const KR::TextPicture picture = KR::DrawTextPicture("Tahoma, 900", c.text);
        ASSERT_GT(picture.width, 0);
        EXPECT_EQ(picture.width == 4096, c.wide) << picture.width;
        EXPECT_EQ(picture.height == 4096, c.high) << picture.height;
        EXPECT_EQ(picture.pixels.size(), size_t(picture.width) * size_t(picture.height));
        // Drawn up to the clipped edge: the start of the line, or the lines down to the bottom.
        const auto lit = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
            // Pixels are stored row by row, and the end coordinates are exclusive.
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x)
                    if (picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)])
                        return true;
            return false;
        };
        EXPECT_TRUE(lit(0, picture.width / 8, 0, picture.height));
        // For a width of 4096 this looks at columns 3584 to 4095. They would be blank if the long
        // line were cut short or dropped instead of being clipped at the edge.
        if (c.wide)
            EXPECT_TRUE(lit(picture.width * 7 / 8, picture.width, 0, picture.height));
        if (c.high)
            EXPECT_TRUE(lit(0, picture.width, picture.height * 7 / 8, picture.height));
    }
}

TEST_F(CodeRenderables, TheRenderObjectOwnsTheRenderableWhichForgetsAGoneObject)
{
    KGE::GameObject& ball = Object("Ball", {"Sphere"}, "color = 255, radius = 150");
    ExOf(ball).visualClass = 3;
    const size_t before = KR::GetCodeRenderableCount();
    // The render object creates the code renderable itself, so Make() is not used here and the
    // count rises by one.
    auto* render = new KR::GameRenderObj(&ball, 0);
    EXPECT_EQ(render->GetInner(), nullptr) << "nothing of its own to draw";
    ASSERT_EQ(KR::GetCodeRenderableCount(), before + 1);
    KR::UpdateCodeRenderables();

    // The object goes first; its renderable stays with the render object until the collector
    // frees it, and must not reach for the object meanwhile.
    render->DetachObject();
    // Runs with the renderable still registered but its object detached, which is the state that
    // must neither read the object nor leave the sphere visible.
    KR::UpdateCodeRenderables();
    backend->trace.clear();
    KR::RenderCodeRenderables(engine->m_pRenderSlot.load()->MainView());
    EXPECT_TRUE(Draws().empty()) << "shown no more";
}

// The shadow-bias sets read from the scripts' table, the classes' choice of set and the cull modes
// of a mirroring shadow projection.
#include "KGE/lua/luaClassRecords.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KR/scene/shadows/krShadowBias.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using KR::ShadowBias;

namespace {

// The classes of one test, each with a set name and one of two entities.
class Classes final : public KGE::IClassManager {
public:
    // There is no class tree here: ancestry questions answer false and the parent lists are left
    // as they came. The useful answer is the list of names from EnumClasses.
    bool HasAncestor(KSL::StrID, KSL::StrID) override { return false; }
    bool HasAnyAncestor(KSL::StrID, const KGE::ClassList&) override { return false; }
    void GetParents(KSL::StrID, KGE::ClassList&) override {}
    void GetAncestors(KSL::StrID, KGE::ClassList&) override {}
    bool ClassExists(KSL::StrID) override { return true; }
    void EnumClasses(KGE::IClassEnum* callback) override
    {
        // Names come out in the order of Add. The collision test relies on it, as the last class
        // of an entity decides its set.
        for (const KSL::StrID& name : names)
            callback->OnClass(name);
    }

    void Add(const char* name, const char* set, KGE::Entity* entity)
    {
        // The set name goes into the registry's script fields and the entity into the class info;
        // an empty set name leads to the default set.
        KGE::ClassScriptFields fields;
        fields.shadowBias = KSL::StrID(set);
        KGE::LuaClassInfoRegistry()->SetScriptFields(KSL::StrID(name), fields);
        KGE::FindClassInfo(KSL::StrID(name))->entity = entity;
        names.emplace_back(name);
    }

    std::vector<KSL::StrID> names;
};

class ShadowBiasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KGE::InstallClassInfoRegistry();
        savedState = KGE::g_pLuaState;
        // ShadowBias is given no Lua state, so the test's own goes into the global one, which
        // TearDown puts back.
        KGE::g_pLuaState = L = luaL_newstate();
        KGE::g_pClassManager = &classes;
        first.name = KSL::StrID("first");
        second.name = KSL::StrID("second");
    }
    void TearDown() override
    {
        // The entities are members of the fixture, so the class infos let go of them before they
        // are cleared.
        for (const KSL::StrID& name : classes.names)
            KGE::FindClassInfo(name)->entity = nullptr;
        KGE::g_pClassManager = nullptr;
        KGE::ClearClassInfos();
        lua_close(L);
        KGE::g_pLuaState = savedState;
    }
    // A failed script ends this helper with a fatal failure but not the calling test, which runs
    // on.
    void Run(const char* script) { ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1); }

    lua_State* L = nullptr;
    lua_State* savedState = nullptr;
    Classes classes;
    KGE::Entity first, second;
};

} // namespace

TEST_F(ShadowBiasTest, DefaultAndTerrainSetsComeFirstWithTheirValuesAndFaces)
{
    Run("ShadowBias = { water = { ssdb = 3, faces = 'all' },"
        "  Terrain = { sssb = '0.5', ssrb = 'x', faces = 'Back' },"
        "  DEFAULT = { ssdb = 1, sssb = 2, ssrb = 3, tsdb = 4, tssb = 5, tsrb = '0.25', faces = 'front' } }");
    // Set names match without regard to case: Water finds the set water, which comes third, after
    // the two required ones.
    classes.Add("Boat", "Water", &first);
    classes.Add("Rock", "", &second);
    ShadowBias bias;
    // Init collects the set names and settles their order; Reload reads the values under those
    // names.
    bias.Init();
    bias.Reload();
    ASSERT_EQ(bias.GetSetCount(), 3);
    EXPECT_EQ(bias.GetSet(0).name, "DEFAULT");
    EXPECT_EQ(bias.GetSet(1).name, "Terrain");
    EXPECT_EQ(bias.GetSet(2).name, "water");
    const KR::ShadowBiasSet& standard = bias.GetSet(0);
    EXPECT_EQ(
        std::vector<float>({standard.ssdb, standard.sssb, standard.ssrb, standard.tsdb, standard.tssb, standard.tsrb}),
        std::vector<float>({1, 2, 3, 4, 5, 0.25f}));
    EXPECT_EQ(standard.cullMode, ShadowBias::kFront);
    EXPECT_EQ(bias.GetSet(1).sssb, 0.5f) << "fractions come as texts";
    EXPECT_EQ(bias.GetSet(1).ssrb, 0.0f) << "a text that is no number reads as 0";
    EXPECT_EQ(bias.GetSet(1).cullMode, ShadowBias::kBack);
    EXPECT_EQ(bias.GetSet(2).cullMode, ShadowBias::kAll);
    // An index outside 0 to 2 gives the default set itself, not a copy, hence the compared
    // addresses.
    EXPECT_EQ(&bias.GetSet(7), &bias.GetSet(0));
    EXPECT_EQ(&bias.GetSet(-1), &bias.GetSet(0));
    EXPECT_EQ(bias.GetEntitySet(&first), 2);
    EXPECT_EQ(bias.GetEntitySet(&second), 0);

    // The shadow tweak: a value changed by the scripts is read again; names stay as they were.
    Run("ShadowBias.water.ssdb = 9 ShadowBias.extra = {}");
    // ssdb goes from 3 to 9, but the new set extra is not taken up.
    bias.Reload();
    EXPECT_EQ(bias.GetSet(2).ssdb, 9.0f);
    EXPECT_EQ(bias.GetSetCount(), 3);
}

TEST_F(ShadowBiasTest, TablesWithoutBothRequiredSetsGiveTheBuiltInSets)
{
    struct Case {
        const char* script;
        bool reportsMissingTable;
    };
    // The first two tables lack one required set; there the class's choice is reported, as 'other'
    // goes away with the rest of the script's sets. A nil table, or one whose entries are numbers,
    // reports the failed start instead.
    const Case cases[] = {{"ShadowBias = { terrain = {}, other = {} }", false},
                          {"ShadowBias = { default = {}, other = {} }", false},
                          {"ShadowBias = nil", true},
                          {"ShadowBias = { default = 1, terrain = 2 }", true}};
    classes.Add("Tree", "other", &first);
    for (const Case& c : cases) {
        Run(c.script);
        testsupport::LogCapture log("shadow_bias_builtin");
        ShadowBias bias;
        bias.Init();
        ASSERT_EQ(bias.GetSetCount(), 2) << c.script;
        // The capital D tells the built-in set from the script's own default, whose spelling would
        // be kept.
        EXPECT_EQ(bias.GetSet(0).name, "Default") << c.script;
        EXPECT_EQ(bias.GetSet(1).name, "Terrain") << c.script;
        EXPECT_EQ(bias.GetSet(1).sssb, 0.75f) << c.script;
        const std::string text = log.Text();
        EXPECT_EQ(text.find("failed to initialize") != std::string::npos, c.reportsMissingTable) << c.script;
        EXPECT_EQ(text.find("class 'Tree' refered to not specified shadow bias 'other'") != std::string::npos,
                  !c.reportsMissingTable)
            << c.script;
        EXPECT_EQ(bias.GetEntitySet(&first), 0) << c.script;
    }
}

TEST_F(ShadowBiasTest, ClassesOfOneEntityShareTheLastSetNamed)
{
    Run("ShadowBias = { default = {}, terrain = {}, stone = {}, glass = {} }");
    classes.Add("Wall", "stone", &first);
    classes.Add("Window", "glass", &first);
    classes.Add("Plain", "default", &second);
    classes.Add("Shiny", "glass", &second);
    testsupport::LogCapture log("shadow_bias_collision");
    ShadowBias bias;
    bias.Init();
    // Sets are compared by name, as Lua gives no fixed order for the keys of a table and stone may
    // stand before or after glass.
    EXPECT_EQ(bias.GetSet(bias.GetEntitySet(&first)).name, "glass");
    EXPECT_EQ(bias.GetSet(bias.GetEntitySet(&second)).name, "glass");
    const std::string text = log.Text();
    EXPECT_NE(text.find("ShadowBias collision - Window class, first entity!"), std::string::npos);
    EXPECT_EQ(text.find("Shiny class"), std::string::npos) << "taking over from the default set is no collision";
}

TEST_F(ShadowBiasTest, AMirroringShadowProjectionSwapsTheCulledFaces)
{
    Run("ShadowBias = { default = { faces = 'front' }, terrain = { faces = 'front' },"
        "  b = { faces = 'back' }, a = { faces = 'all' } }");
    ShadowBias bias;
    bias.Init();
    bias.Reload();
    const auto modes = [&] {
        std::vector<int> out;
        for (int i = 0; i < bias.GetSetCount(); ++i)
            out.push_back(bias.GetSet(i).cullMode);
        return out;
    };
    // The sets a and b fill places 2 and 3 in an order Lua does not fix. As 2 + 3 = 5, the other
    // one stands at 5 - b.
    const int b = bias.GetSet(2).name == "b" ? 2 : 3;
    // Front and back trade places: the default set goes from front to back and b from back to
    // front, while a, which says all, has nothing to swap.
    bias.UpdateCulling(ShadowBias::kFront);
    std::vector<int> mirrored = modes();
    EXPECT_EQ(mirrored[0], ShadowBias::kBack);
    EXPECT_EQ(mirrored[1], ShadowBias::kFront) << "the terrain set keeps its mode";
    EXPECT_EQ(mirrored[size_t(b)], ShadowBias::kFront);
    EXPECT_EQ(mirrored[size_t(5 - b)], ShadowBias::kAll);
    // The opposite call gives these sets their scripted modes back.
    bias.UpdateCulling(ShadowBias::kBack);
    EXPECT_EQ(modes()[0], ShadowBias::kFront);
    EXPECT_EQ(modes()[size_t(b)], ShadowBias::kBack);
}

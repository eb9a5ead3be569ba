#include "KGE/lua/luaClassManager.h"
#include "ScriptStateFixture.h"

namespace {

using KSL::StrID;

class ClassManagers : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        Run(R"(
            g_Classes = {
              CObject = {__parents = {}, __ancestors = {}},
              Unit = {__parents = {"CObject"}, __ancestors = {CObject = true}, radius = 30, name = "unit",
                      flying = true},
              Archer = {__parents = {"Unit"}, __ancestors = {CObject = true, Unit = true}},
            }
            setmetatable(g_Classes.Archer, {__index = g_Classes.Unit})
            function ClassDescendants(name)
              if name == "CObject" then return {Unit = true, Archer = true} end
              return {}
            end)");
    }
};

struct Collector : KGE::IClassEnum {
    std::vector<std::string> names;
    void OnClass(StrID name) override { names.emplace_back(name.c_str()); }
};

TEST_F(ClassManagers, LiveManagerReadsTheScriptTables)
{
    KGE::CLuaClassManager& live = KGE::g_LuaClassManager;
    EXPECT_TRUE(live.IsKindOf(StrID("Archer"), StrID("Unit")));
    EXPECT_TRUE(live.IsKindOf(StrID("Unknown"), StrID("Unknown")));
    EXPECT_FALSE(live.HasAncestor(StrID("Unit"), StrID("Archer")));
    EXPECT_FALSE(live.HasAncestor(StrID("Unknown"), StrID("Unit")));
    EXPECT_TRUE(live.ClassExists(StrID("Archer")));
    EXPECT_FALSE(live.ClassExists(StrID("Unknown")));

    EXPECT_EQ(live.GetIntMember(StrID("Archer"), StrID("radius")), 30);  // inherited
    EXPECT_EQ(live.GetIntMember(StrID("Unit"), StrID("missing")), -1);
    EXPECT_EQ(live.GetIntMember(StrID("Unit"), StrID("flying")), 1);
    EXPECT_STREQ(live.GetStringMember(StrID("Unit"), StrID("radius")), "");
    EXPECT_STREQ(live.GetStringMember(StrID("Unit"), StrID("name")), "unit");

    KGE::ClassList parents;
    live.GetParents(StrID("Archer"), parents);
    EXPECT_EQ(parents, KGE::ClassList{StrID("Unit")});

    Collector collector;
    live.EnumClasses(&collector);
    ASSERT_EQ(collector.names.size(), 3u);
    EXPECT_EQ(collector.names[0], "CObject");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ClassManagers, StaticManagerKeepsItsCopy)
{
    KGE::IClassManager* copy = KGE::CreateStaticClassManager();
    Run("g_Classes.Knight = {__parents = {'Unit'}, __ancestors = {Unit = true, CObject = true}}"
        "g_Classes.Unit.__ancestors = {}");
    EXPECT_TRUE(copy->HasAncestor(StrID("Unit"), StrID("CObject")));
    EXPECT_FALSE(copy->ClassExists(StrID("Knight")));
    EXPECT_TRUE(copy->IsKindOfAny(StrID("Archer"), {StrID("Tower"), StrID("Unit")}));
    EXPECT_FALSE(copy->HasAnyAncestor(StrID("Archer"), {}));
    KGE::ClassList ancestors;
    copy->GetAncestors(StrID("Unknown"), ancestors);
    EXPECT_TRUE(ancestors.empty());
    delete copy;
}

} // namespace

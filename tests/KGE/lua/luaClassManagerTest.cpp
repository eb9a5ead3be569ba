/*
 * Checks the class queries the engine makes over a small tree of script classes. The live manager
 * reads the script's tables at each query, while the static one answers from a copy taken when it
 * was created or last reloaded. A reload also reads each class's members and hands them to a
 * registry of class records, for which a fake stands in here. The fixtures build on each other:
 * the first defines the script tables, the second attaches the fake and removes the global manager
 * afterwards.
 */
#include "KGE/lua/luaClassManager.h"
#include "KGE/lua/luaClassRecords.h"

#include <map>
#include "ScriptStateFixture.h"

namespace {

using KSL::StrID;

class ClassManagers : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        // Archer derives from Unit, and Unit from CObject. __parents is a list of names and
        // __ancestors a table keyed by name. Archer has no members of its own and reaches Unit's
        // through its metatable. In the list of descendants, "Ghost" has no class table and 7 is
        // not a name, so both are entries to be passed over.
        Run(R"(
            g_Classes = {
              CObject = {__parents = {}, __ancestors = {}},
              Unit = {__parents = {"CObject"}, __ancestors = {CObject = true}, radius = 30, name = "unit",
                      flying = true, __enumflags = "16", label = "16x"},
              Archer = {__parents = {"Unit"}, __ancestors = {CObject = true, Unit = true}},
            }
            setmetatable(g_Classes.Archer, {__index = g_Classes.Unit})
            function ClassDescendants(name)
              if name == "CObject" then return {Unit = true, Archer = true} end
              return {}
            end
            function ClassDescendantsList(name)
              if name == "Unit" then return {"Archer", "Ghost", 7} end
              return {}
            end)");
    }
};

// Copies the names in the order they are reported, so the order can be checked too.
struct Collector : KGE::IClassEnum {
    std::vector<std::string> names;
    void OnClass(StrID name) override { names.emplace_back(name.c_str()); }
};

TEST_F(ClassManagers, LiveManagerReadsTheScriptTables)
{
    KGE::CLuaClassManager& live = KGE::g_LuaClassManager;
    EXPECT_TRUE(live.IsKindOf(StrID("Archer"), StrID("Unit")));
    // A name is of its own kind even when no such class exists, whereas HasAncestor needs an entry
    // in the class's table.
    EXPECT_TRUE(live.IsKindOf(StrID("Unknown"), StrID("Unknown")));
    EXPECT_FALSE(live.HasAncestor(StrID("Unit"), StrID("Archer")));
    EXPECT_FALSE(live.HasAncestor(StrID("Unknown"), StrID("Unit")));
    EXPECT_TRUE(live.ClassExists(StrID("Archer")));
    EXPECT_FALSE(live.ClassExists(StrID("Unknown")));

    EXPECT_EQ(live.GetIntMember(StrID("Archer"), StrID("radius")), 30); // inherited
    // A missing member reads -1, so a caller cannot tell it from a member set to -1.
    EXPECT_EQ(live.GetIntMember(StrID("Unit"), StrID("missing")), -1);
    // As an integer, true reads as 1; as a string, below, the same member gives the empty text,
    // while the number 30 becomes "30".
    EXPECT_EQ(live.GetIntMember(StrID("Unit"), StrID("flying")), 1);
    EXPECT_EQ(live.GetIntMember(StrID("Unit"), StrID("__enumflags")), 16); // a text that converts
    EXPECT_EQ(live.GetIntMember(StrID("Unit"), StrID("label")), -1);       // one that does not
    EXPECT_STREQ(live.GetStringMember(StrID("Unit"), StrID("radius")), "30");
    EXPECT_STREQ(live.GetStringMember(StrID("Unit"), StrID("name")), "unit");
    EXPECT_STREQ(live.GetStringMember(StrID("Unit"), StrID("flying")), "");

    KGE::ClassList parents;
    live.GetParents(StrID("Archer"), parents);
    // Direct parents alone: CObject, one step further up, is not among them.
    EXPECT_EQ(parents, KGE::ClassList{StrID("Unit")});

    Collector collector;
    live.EnumClasses(&collector);
    // Lua does not define the order of a table keyed by name, so besides the count only the root's
    // place is checked.
    ASSERT_EQ(collector.names.size(), 3u);
    EXPECT_EQ(collector.names[0], "CObject");
    // None of the queries may leave a value on the script's stack.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ClassManagers, StaticManagerKeepsItsCopy)
{
    // The copy is taken before the script changes its tables, so it must still know CObject as
    // Unit's ancestor and must not know Knight. The caller owns it and deletes it below.
    KGE::IClassManager* copy = KGE::CreateStaticClassManager();
    Run("g_Classes.Knight = {__parents = {'Unit'}, __ancestors = {Unit = true, CObject = true}}"
        "g_Classes.Unit.__ancestors = {}");
    EXPECT_TRUE(copy->HasAncestor(StrID("Unit"), StrID("CObject")));
    EXPECT_FALSE(copy->ClassExists(StrID("Knight")));
    // One match is enough: Archer is no Tower but is a Unit. An empty list matches nothing.
    EXPECT_TRUE(copy->IsKindOfAny(StrID("Archer"), {StrID("Tower"), StrID("Unit")}));
    EXPECT_FALSE(copy->HasAnyAncestor(StrID("Archer"), {}));
    KGE::ClassList ancestors;
    copy->GetAncestors(StrID("Unknown"), ancestors);
    EXPECT_TRUE(ancestors.empty());
    delete copy;
}

// Stands for the game-object subsystem's class records.
struct FakeClassInfos : KGE::IClassInfoRegistry {
    std::map<std::string, KGE::ClassScriptFields> fields;
    // The texts are the class's only while the call runs.
    std::map<std::string, std::pair<std::string, std::string>> texts;
    std::vector<std::string> withEntity;
    void SetScriptFields(StrID name, const KGE::ClassScriptFields& f) override
    {
        fields[name.c_str()] = f;
        // Copied into strings during the call, so the checks read the texts from here and not from
        // the stored fields.
        texts[name.c_str()] = {f.entity, f.particleSystem};
    }
    bool HasEntity(StrID name) override
    {
        return std::find(withEntity.begin(), withEntity.end(), name.c_str()) != withEntity.end();
    }
};

class ClassRecords : public ClassManagers {
protected:
    void SetUp() override
    {
        ClassManagers::SetUp();
        // The registry is a member of this fixture, so TearDown detaches it before the fixture
        // goes away.
        KGE::LuaSetClassInfoRegistry(&m_infos);
    }
    void TearDown() override
    {
        KGE::LuaSetClassInfoRegistry(nullptr);
        // A reload creates this manager and later reloads keep it. Clearing it lets the next test
        // start from the first creation; for a test that made none, deleting null does nothing.
        delete KGE::g_pClassManager;
        KGE::g_pClassManager = nullptr;
        ClassManagers::TearDown();
    }
    FakeClassInfos m_infos;
};

TEST_F(ClassRecords, ReloadFillsEveryClassRecord)
{
    Run("g_Classes.Unit.__enumflags = 6 g_Classes.Unit.__gameflags = true g_Classes.Unit.scale_dev = 15");
    KGE::ReloadStaticClasses();
    ASSERT_NE(KGE::g_pClassManager, nullptr);
    ASSERT_EQ(m_infos.fields.size(), 3u);
    const KGE::ClassScriptFields& unit = m_infos.fields["Unit"];
    // The lowest bit is added to what the script gives: 6 becomes 7.
    EXPECT_EQ(unit.enumFlags, 7u);
    EXPECT_EQ(unit.gameFlags, 1);
    EXPECT_EQ(unit.classFlags, -1);
    EXPECT_EQ(unit.scaleDev, 15);
    EXPECT_EQ(m_infos.fields["Archer"].scaleDev, 15);            // inherited through the class's metatable
    EXPECT_EQ(m_infos.fields["CObject"].enumFlags, 0xffffffffu); // a missing member reads -1
    EXPECT_EQ(unit.radius, 30);
    // The defaults differ by field: a missing radius or terrain modifier gives 0, while missing
    // class flags stay -1.
    EXPECT_EQ(m_infos.fields["CObject"].radius, 0);
    EXPECT_EQ(unit.terrainAoModifier, 0);
    EXPECT_EQ(unit.shadowBias, KSL::g_EmptyStrID);
    EXPECT_EQ(m_infos.texts["Unit"].first, "");

    // Unit's radius was 30 in the last reload, so the 0 expected below also shows that a reload
    // overwrites the old record. The terrain modifier of 150 is cut to 100.
    Run("g_Classes.Unit.radius = true g_Classes.Unit.terrain_ao_modifier = 150 g_Classes.Unit.entity = 'Soldier' "
        "g_Classes.Unit.ParSystem = 'Smoke' g_Classes.Unit.ShadowBias = 'far' g_Classes.Unit.minimap_size = 4 "
        "g_Classes.Unit.pfclass = 2");
    KGE::ReloadStaticClasses();
    EXPECT_EQ(m_infos.fields["Unit"].radius, 0); // a boolean radius is no number
    EXPECT_EQ(m_infos.fields["Unit"].terrainAoModifier, 100);
    EXPECT_EQ(m_infos.fields["Unit"].minimapSize, 4);
    EXPECT_EQ(m_infos.fields["Unit"].pathfinderClass, 2);
    EXPECT_EQ(m_infos.fields["Unit"].shadowBias, StrID("far"));
    EXPECT_EQ(m_infos.texts["Unit"], (std::pair<std::string, std::string>("Soldier", "Smoke")));
    Run("g_Classes.Unit.radius = 40");
    KGE::ReloadStaticClasses();
    EXPECT_EQ(m_infos.fields["Unit"].radius, 40);

    // A later reload refreshes the records and, in the same manager, the inheritance: a class
    // defined since is known as the kind it derives from.
    KGE::IClassManager* first = KGE::g_pClassManager;
    // Unit loses its ancestor while Knight arrives, so the reload has to drop old inheritance as
    // well as add new. The earlier ClassDescendants is kept in a local because the new function
    // calls it; through the global name it would call itself without end.
    Run("g_Classes.Unit.scale_dev = 3 g_Classes.Unit.__ancestors = {}"
        "g_Classes.Knight = {__parents = {'Archer'}, __ancestors = {Archer = true, Unit = true}}"
        "local descendants = ClassDescendants "
        "function ClassDescendants(name) local found = descendants(name) found.Knight = true return found end");
    KGE::ReloadStaticClasses();
    // The same object must be refreshed in place, so that pointers to the manager held since the
    // first reload stay valid.
    EXPECT_EQ(KGE::g_pClassManager, first);
    EXPECT_EQ(m_infos.fields["Unit"].scaleDev, 3);
    EXPECT_FALSE(first->HasAncestor(StrID("Unit"), StrID("CObject")));
    EXPECT_TRUE(first->ClassExists(StrID("Knight")));
    EXPECT_TRUE(first->IsKindOf(StrID("Knight"), StrID("Unit")));
}

TEST_F(ClassRecords, DescendantsWithAnEntity)
{
    // The stale entry must be gone from the result: the list is replaced, not extended.
    KGE::ClassList list{StrID("stale")};
    m_infos.withEntity = {"Unit", "Archer"};
    KGE::GetClassDescendants(StrID("Unit"), list);
    // The class itself comes first, followed by its descendants in the order of the script's list.
    EXPECT_EQ(list, (KGE::ClassList{StrID("Unit"), StrID("Archer")})); // "Ghost" has no record
    m_infos.withEntity = {"Archer"};
    KGE::GetClassDescendants(StrID("Unit"), list);
    // The asked class must have an entity too: without one it is left out, and its descendants are
    // still found.
    EXPECT_EQ(list, KGE::ClassList{StrID("Archer")});
    // A failing list call keeps what was found before it.
    Run("function ClassDescendantsList() error('broken') end");
    m_infos.withEntity = {"Unit"};
    KGE::GetClassDescendants(StrID("Unit"), list);
    // Unit is added before the script is asked, so it survives the error, and the failed call
    // leaves the stack empty.
    EXPECT_EQ(list, KGE::ClassList{StrID("Unit")});
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace

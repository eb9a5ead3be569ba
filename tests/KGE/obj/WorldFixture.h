/*
 * Builds a complete world before each test and takes it down afterwards. SetUp goes from the file
 * system to the script state, the handles and object pools, the entities and script classes, and
 * last the session with its realm, since the later steps use what the earlier ones put in place.
 * Much of this is global state, such as the script state, the session and the file system root, so
 * TearDown has to clear it before the next test builds its own. Tests then place objects, set the
 * game time and run the map's queue through the helpers.
 */
#pragma once
// A small world for object tests: a root file system over a scratch folder, a script state with the
// object functions and a few script classes, entities compiled from description files, the handle
// tables and object pools, and a session running a 17 x 17-point realm (3200 x 3200 units, four map
// slots). The clocks are set by hand.
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaClassRecords.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/math/luaPoint.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/objects/luaGameObject.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntityXml.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "support/LogCapture.h"
#include "support/RealmFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace objtest {

// Entity descriptions: a soldier with two hand spots and a walk state, and a tower with a top
// spot whose states carry different surfaces.
inline const char kSoldier[] = R"(<entity path="Units/Soldier">
  <state id="idle"><anim file="idle.anim" duration="1000" looping="1"/>
    <attach name="Hand" spot_pos="10,0,100"/><attach name="hand" spot_pos="-10,0,100"/>
    <bsphere value="0,0,90,100"/></state>
  <state id="Walk"><anim file="walk.anim" duration="800" looping="1"/><step length="300" vector="0,300,0"/>
    <moment id="step" time="200"/><moment id="hit" time="500"/>
    <attach name="Hand" spot_pos="0,20,100"/><attach name="Hand" spot_pos="0,-20,100"/></state>
  <state id="die"><anim file="die.anim" duration="500"/></state>
</entity>)";

// The two idle triangles share a diagonal and together cover the square from -200 to 200, 400 x
// 400 units. The ruin has a single triangle, half of a 200 x 200 square, so a change of state
// changes the blocked area.
inline const char kTower[] = R"(<entity path="Buildings/Tower">
  <state id="idle"><attach name="Top" spot_pos="0,0,500" spot_angle="90"/>
    <surf type="blockpass" points="-200,-200;200,-200;200,200" name="0"/>
    <surf type="blockpass" points="200,200;-200,200;-200,-200" name="0"/></state>
  <state id="ruin"><attach name="Top" spot_pos="0,0,200"/>
    <surf type="blockpass" points="-100,-100;100,-100;100,100" name="0"/></state>
</entity>)";

// The local objects and the registry's __cobjectToCObject are one table: new enters the script
// table under its cobject and delete takes it out again. Only Scripted has these two functions
// here. The globals created and deleted count the calls and stay nil until the first one, hence
// the "or 0".
inline const char kClasses[] = R"(
  g_Classes = {
    CObject = {__parents = {}, __ancestors = {}},
    Soldier = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x200, entity = "Soldier",
               __gameflags = 0, __classflags = 0},
    Tower = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x110, entity = "Tower",
             __gameflags = 0, __classflags = 0},
    Scripted = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x200, entity = "Soldier",
                __gameflags = 0, __classflags = 1},
  }
  function ClassDescendants(name)
    if name == "CObject" then return {Soldier = true, Tower = true, Scripted = true} end
    return {}
  end
  function ClassDescendantsList(name) return {} end
  local objects = {}
  debug.getregistry().__cobjectToCObject = objects
  function g_Classes.Scripted.new(class, t, cobject)
    t = setmetatable(t or {}, {__index = class})
    t.__cobject = cobject
    objects[cobject] = t
    created = (created or 0) + 1
    return t
  end
  function g_Classes.Scripted.delete(self, fromEngine)
    objects[self.__cobject] = nil
    deleted = (deleted or 0) + 1
  end
)";

// A derived fixture calls this SetUp before its own steps, because L, realm and map are null until
// then, and this TearDown after them, because it closes the script state.
class WorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scratch folder takes the test's name alone, without the suite's.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = testsupport::FreshFolder(name);
        base = "scratch/" + name + "/";
        KSL::RCPtr<KSL::IFileSystem> native;
        ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
        KSL::RCPtr<KSL::IDispatchFS> table;
        KSL::CreateDispatchFS(table);
        table->Mount(native, "");
        // The root has to be set before CompileEntities and CreateRealm, which pass paths starting
        // with base. The native file system is mounted at the empty prefix, so such paths reach it
        // unchanged.
        KSL::FS::SetRoot(table);

        KGE::g_pLuaState = KGE::LuaCreateState();
        ASSERT_NE(KGE::g_pLuaState, nullptr);
        L = KGE::g_pLuaState;
        KGE::LuaRegisterPoint(L);
        KGE::RegisterGameObjectLua(L);
        KGE::InstallGameObjectScriptSources();
        KGE::InstallClassInfoRegistry();
        KGE::InstallRealmScriptSources();

        KGE::HandleManager::Create(4096, 8192);
        // The allocators are given raw pointers into these vectors, so the vectors must not be
        // resized until TearDown has released the allocators.
        m_objects.resize(size_t(kObjects) * KGE::kGameObjectBlockSize);
        m_extensions.resize(size_t(kExtensions) * KGE::kGameObjectExBlockSize);
        KGE::CreateGameObjectAllocators(kObjects, m_objects.data(), kExtensions, m_extensions.data());

        CompileEntities({{"Soldier", kSoldier}, {"Tower", kTower}});
        Run(kClasses);
        KGE::ReloadStaticClasses();

        testsupport::WriteRealmFolder(folder / "realm");
        KGE::g_pGameSession = new KGE::GameSession;
        const char* error = nullptr;
        realm = KGE::CreateRealm(base + "realm/", error);
        ASSERT_NE(realm, nullptr) << error;
        KGE::g_pGameSession->StartRealm(realm);
        // Tests start with pass edits in force; one that needs them suspended does so itself.
        realm->SetSuspendPassEdits(false);
        map = realm->GetMap();
    }

    void TearDown() override
    {
        // The session is missing when an assertion ended SetUp early. A test may also have
        // released the realm itself, in which case ReleaseRealm is called here a second time.
        if (KGE::g_pGameSession) {
            KGE::g_pGameSession->ReleaseRealm();
            delete KGE::g_pGameSession;
            KGE::g_pGameSession = nullptr;
        }
        KGE::FreeAllEntities();
        KGE::ClearClassInfos();
        KGE::ReleaseGameObjectAllocators();
        KGE::HandleManager::Destroy();
        KGE::LuaCloseState();
        KSL::FS::Shutdown();
    }

    // Compiles the descriptions in order ("idle" first: the pack keeps no idle index).
    void CompileEntities(const std::vector<std::pair<const char*, const char*>>& descriptions)
    {
        std::vector<std::pair<KSL::StrID, std::string>> files;
        for (const auto& [name, text] : descriptions) {
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the loader opens it.
            std::ofstream(folder / (std::string(name) + ".ent.xml")) << text;
            files.emplace_back(KSL::StrID(name), base + name + ".ent.xml");
        }
        KGE::EntityManagerProgressiveLoad loader(std::move(files));
        KSL::RunProgressiveLoad(loader);
    }

    // A failed assertion returns from Run only: the test is marked as failed but goes on with its
    // next line. Values returned by the chunk stay on the Lua stack.
    void Run(const char* text) { ASSERT_EQ(luaL_dostring(L, text), 0) << lua_tostring(L, -1); }

    // Needs a running session. Only gameTime is set, and it stays there until the next call, so a
    // test can jump from 500 to 750 without running frames.
    void SetGameTime(int32_t time) { KGE::g_pGameSession->Time().gameTime = time; }

    // The class name has to be one from kClasses, such as "Tower". The result is not checked here.
    KGE::GameObject* Place(const char* className, const KSL::Point& position)
    {
        return KGE::GameObject::Create(KSL::StrID(className), position);
    }

    // The index depends on the state's name alone, so "idle" has the same one for the soldier and
    // the tower.
    static int32_t StateOf(const char* name) { return KGE::Entity::StateIndex(KSL::StrID(name)); }

    // Runs the map's deferred deletion as the frames do.
    void Frames(int count)
    {
        // Each pass stands for one frame; the game time does not move with it.
        for (int i = 0; i < count; ++i)
            map->ProcessQueue();
    }

    static constexpr uint32_t kObjects = 1024;
    static constexpr uint32_t kExtensions = 256;
    std::vector<unsigned char> m_objects, m_extensions;
    std::filesystem::path folder;
    // Ends with a slash, because file names are appended to it directly.
    std::string base;
    lua_State* L = nullptr;
    // This and map are plain pointers that own nothing; neither may be used once the session has
    // released the realm.
    KGE::Realm* realm = nullptr;
    KGE::IMap* map = nullptr;
};

} // namespace objtest

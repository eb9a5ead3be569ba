// The scripts' block of a save game, through the engine's persistence streams.
#include "ScriptStateFixture.h"

#include "KGE/lua/persist/luaPluto.h"
#include "KGE/lua/persist/luaSaveGame.h"
#include "KSL/data/crPersistFactory.h"
#include "KSL/data/crPersistStream.h"
#include "support/PersistBytes.h"

#include <memory>
#include <string>

namespace {

// An engine object that scripts refer to by address.
class ScriptedThing : public KSL::IPersistent {
public:
    // The return value is PersistInt's own error string, null on success, so a failed read or
    // write reaches whoever runs the stream.
    const char* Persist(KSL::IPersistStream* stream) override { return stream->PersistInt(&value); }
    uint32_t GetClassTag() override { return KSL::MakeClassTag("lsgt"); }
    int32_t value = 0;
};
// Reading an object back starts from its class tag, so the class has to be registered before a
// Load can create one.
KSL::PersistClass<ScriptedThing> s_registration;

class SaveBlockTest : public ScriptStateTest {
protected:
    // The base SetUp goes first because both calls after it work on L.
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        KGE::LuaOpenPluto(L);
        KGE::LuaRegisterSavegamePermanents(L);
    }

    // Writes `before` (engine records) and then the script block; returns the bytes.
    template <class Fn>
    std::string Save(Fn before, const char** error)
    {
        // The engine records are written ahead of the script block, so the objects are already in
        // the stream when scripts' addresses are looked up.
        return testsupport::PersistedBytes([&](KSL::IPersistStream* stream) {
            before(stream);
            *error = KGE::LuaSaveGameData(stream);
        });
    }

    // Load mirrors Save: `before` must read exactly the records that Save's `before` wrote, or the
    // script block would be looked for at the wrong position.
    template <class Fn>
    const char* Load(const std::string& bytes, Fn before)
    {
        KSL::RCPtr<KSL::IPersistStream> stream = testsupport::PersistReader(bytes);
        before(stream.Get());
        return KGE::LuaLoadGameData(stream.Get());
    }

    static void Nothing(KSL::IPersistStream*) {}
};

TEST_F(SaveBlockTest, ANumberMakesTheSmallestBlock)
{
    // The save hook returns two values, the permanents table and the value to store.
    Run("function GetLuaSaveGameData() return {}, 5 end "
        "function GetLuaLoadGamePermanents() return {} end "
        "function LuaLoadGameData(v) loaded = v end");
    // A non-null start value makes the null check below prove that Save assigned the result.
    const char* error = "unset";
    const std::string bytes = Save(Nothing, &error);
    EXPECT_EQ(error, nullptr);
    // The explicit length 24 is needed because the text holds zero bytes; without it the string
    // would end after "LUA". The stored 5 is the last four bytes, low byte first.
    EXPECT_EQ(bytes, std::string("LUA\0\0\0\0\0"
                                 "\1\0\0\0\0\0\0\0\3\0\0\0\5\0\0\0",
                                 24));
    EXPECT_EQ(Load(bytes, Nothing), nullptr);
    EXPECT_EQ(Eval("loaded"), "5");
    EXPECT_EQ(KGE::g_pLuaSaveStream, nullptr);
    EXPECT_EQ(KGE::g_pLuaLoadStream, nullptr);
}

TEST_F(SaveBlockTest, EngineObjectsAndHiddenIteratorsComeBack)
{
    ScriptedThing thing;
    // The address of this variable is never put in the stream, so it stands for a pointer with
    // nothing to map to.
    int notWritten = 0;
    lua_pushlightuserdata(L, &thing);
    lua_setglobal(L, "thing");
    lua_pushlightuserdata(L, &notWritten);
    lua_setglobal(L, "stray");
    // The coroutine is resumed once before the save, so it is suspended inside the ipairs loop
    // with 'a' already delivered. Both permanents tables name coroutine.yield themselves and pass
    // every other key to the engine's __index functions.
    Run("local list = {'a', 'b', 'c'} local map = {x = 1}"
        "walker = coroutine.create(function() for i, v in ipairs(list) do coroutine.yield(v) end "
        "  for k, v in pairs(map) do coroutine.yield(k) end return 'done' end)"
        "coroutine.resume(walker)"
        "function GetLuaSaveGameData()"
        "  local perms = setmetatable({[coroutine.yield] = 'yield'}, {__index = __indexSavePermanents})"
        "  return perms, {thing = thing, stray = stray, walker = walker}"
        "end "
        "function GetLuaLoadGamePermanents()"
        "  beyond = __indexLoadPermanents({}, 1)"
        "  return setmetatable({yield = coroutine.yield}, {__index = __indexLoadPermanents})"
        "end "
        "function LuaLoadGameData(v) loaded = v end");
    const char* error = "unset";
    thing.value = 77;
    const std::string bytes = Save(
        [&](KSL::IPersistStream* s) {
            KSL::IPersistent* object = &thing;
            s->PersistPtr(&object);
        },
        &error);
    ASSERT_EQ(error, nullptr);

    KSL::IPersistent* restored = nullptr;
    ASSERT_EQ(Load(bytes, [&](KSL::IPersistStream* s) { s->PersistPtr(&restored); }), nullptr);
    std::unique_ptr<KSL::IPersistent> owner(restored);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(static_cast<ScriptedThing*>(restored)->value, 77);
    lua_getglobal(L, "loaded");
    lua_getfield(L, -1, "thing");
    // The script value must point at the newly read object and not at `thing`, which still exists
    // at its old address.
    EXPECT_EQ(lua_touserdata(L, -1), restored);
    lua_getfield(L, -2, "stray");
    EXPECT_TRUE(lua_islightuserdata(L, -1));
    EXPECT_EQ(lua_touserdata(L, -1), nullptr);
    // One object was read: index 1 lies past the end.
    lua_getglobal(L, "beyond");
    EXPECT_TRUE(lua_islightuserdata(L, -1));
    EXPECT_EQ(lua_touserdata(L, -1), nullptr);
    lua_settop(L, 0);
    // Each select(2, ...) drops the status that resume returns first. The four resumes finish the
    // list, walk the map and reach the return value.
    EXPECT_EQ(Eval("table.concat({select(2, coroutine.resume(loaded.walker)), "
                   "select(2, coroutine.resume(loaded.walker)), select(2, coroutine.resume(loaded.walker)), "
                   "select(2, coroutine.resume(loaded.walker))}, ',')"),
              "b,c,x,done");
}

TEST_F(SaveBlockTest, FailuresAreReportedAndTheStateStaysUsable)
{
    const char* error = nullptr;
    // No hook: the save fails rather than leaving a block without its stream.
    Save(Nothing, &error);
    EXPECT_NE(error, nullptr);
    // newproxy makes a full userdata that the empty permanents table doesn't cover, so the writer
    // has to give up midway and still clear the global stream.
    Run("function GetLuaSaveGameData() return {}, {newproxy()} end");
    Save(Nothing, &error);
    EXPECT_NE(error, nullptr);
    EXPECT_EQ(KGE::g_pLuaSaveStream, nullptr);

    Run("function GetLuaSaveGameData() return {}, {1, 2, {3}} end "
        "function GetLuaLoadGamePermanents() return {} end "
        "function LuaLoadGameData(v) loaded = v end");
    const std::string good = Save(Nothing, &error);
    ASSERT_EQ(error, nullptr);
    // Another tag, a truncated stream and a damaged one: nothing reaches LuaLoadGameData.
    std::string otherTag = good;
    otherTag[0] = 'X';
    std::string damaged = good;
    // Offset 16 lies past the first 16 bytes; in the 24-byte block above it holds the 3.
    damaged[8 + 8] = 99;
    for (const std::string& bytes : {otherTag, good.substr(0, good.size() - 3), damaged}) {
        EXPECT_NE(Load(bytes, Nothing), nullptr);
        EXPECT_EQ(Eval("loaded"), "nil");
        EXPECT_EQ(KGE::g_pLuaLoadStream, nullptr);
    }
    // An error raised by the hook itself must come back as Load's result.
    Run("function GetLuaLoadGamePermanents() error('no permanents') end");
    EXPECT_NE(Load(good, Nothing), nullptr);
    EXPECT_EQ(Eval("loaded"), "nil");
    Run("function GetLuaLoadGamePermanents() return {} end");
    // The same bytes load once the hook is repaired, which shows that the failures before left L
    // usable.
    EXPECT_EQ(Load(good, Nothing), nullptr);
    EXPECT_EQ(Eval("loaded[3][1]"), "3");
}

} // namespace

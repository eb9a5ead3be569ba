// The collector under the engine's settings keeps running on its own when long strings are built
// while it sweeps: the concatenation buffer they grow is shrunk at the end of the sweep, which must
// not wrap the collector's estimate of the bytes in use (a wrapped estimate stops it for good).
#include <string>

#include "KGE/lua/luaCallbackScope.h"
#include "ScriptStateFixture.h"

namespace {

using ScriptCollector = ScriptStateTest;

int HeapKilobytes(lua_State* L)
{
    return lua_gc(L, LUA_GCCOUNT, 0);
}

TEST_F(ScriptCollector, KeepsRunningWhileGrowingChunksBuildLongStrings)
{
    // Each chunk builds and drops an 8 MB string; what is left between chunks is the buffer it was
    // built in and the small tables, far below the heap a stopped collector reaches by the fifth.
    constexpr int kBoundKilobytes = 20 * 1024;
    for (int a = 1; a <= 40; ++a) {
        const std::string chunk = "for i=1," + std::to_string(a) +
                                  "*13 do local t={i} end local s=string.rep('ab',4*1024*1024) s=nil "
                                  "for i=1,20000 do local t={} end";
        ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0) << "chunk " << a << ": " << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << "chunk " << a << ": " << lua_tostring(L, -1);
        ASSERT_LT(HeapKilobytes(L), kBoundKilobytes) << "after chunk " << a;
    }
}

// A long session of the sample's frames: its own signal dispatch raises OnRender once a frame, the
// frame's work leaves a varying amount of small garbage, and every few seconds a long text is joined
// from long blocks. The blocks are few and shared, so the text is several times the whole heap.
TEST_F(ScriptCollector, LongSessionOfSampleFramesKeepsTheHeapBounded)
{
    ASSERT_EQ(luaL_dofile(L, SAMPLE_DIR "/packs/Boot/Data/KGE/Global/ui.lua"), 0) << lua_tostring(L, -1);
    Run(R"(
        frames = 0
        local block = string.rep('.', 16 * 1024)
        local blocks = {}
        for i = 1, 16 do blocks[i] = block end
        AddSignalHandler('OnRender', function()
            frames = frames + 1
            local visible = {status = string.format('frame %d', frames)}
            for i = 1, frames % 37 do visible[i] = {id = i, frame = frames} end
            if frames % 250 == 0 then
                local text = table.concat(blocks)
            end
        end)
    )");
    // A running collector keeps the heap near its live bytes, one text and the buffer it was joined
    // in; a stopped one keeps every frame's garbage.
    constexpr int kFrames = 100000;
    constexpr int kBoundKilobytes = 2 * 1024;
    for (int frame = 1; frame <= kFrames; ++frame) {
        lua_getglobal(L, "RaiseSignal");
        lua_pushstring(L, "OnRender");
        ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0) << "frame " << frame << ": " << lua_tostring(L, -1);
        if (frame % 250 == 0) {
            ASSERT_LT(HeapKilobytes(L), kBoundKilobytes) << "after frame " << frame;
        }
    }
    EXPECT_EQ(Eval("frames"), std::to_string(kFrames));
}

// A finaliser the collector runs while a native allocates in its own loop (over objects, say) runs
// in the midst of that work: it is a callback inside it, so what it asks of the world waits. The
// native below allocates inside a callback scope of its own until the finaliser has run; the scope
// the finaliser saw, and the one left afterwards, are recorded. A failing finaliser leaves through
// the native's protected call and takes its scope with it.
std::string g_seenByFinaliser;

int RecordScope(lua_State*)
{
    const char* current = KGE::ScriptCallbackScope::Current();
    g_seenByFinaliser = current ? current : "none";
    return 0;
}

int AllocateInALoop(lua_State* S)
{
    KGE::ScriptCallbackScope work("a native's loop");
    g_seenByFinaliser.clear();
    for (int i = 0; i < 10000000 && g_seenByFinaliser.empty(); ++i) {
        lua_newtable(S);
        lua_pop(S, 1);
    }
    return 0;
}

TEST_F(ScriptCollector, AFinaliserRunsAsACallbackInsideTheNativeWorkThatAllocated)
{
    lua_register(L, "RecordScope", RecordScope);
    lua_register(L, "AllocateInALoop", AllocateInALoop);
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "a finaliser that raises" : "a finaliser that returns");
        const std::string chunk = std::string("local p = newproxy(true) getmetatable(p).__gc = function() RecordScope() ") +
                                  (fails ? "error('finaliser') " : "") + "end p = nil return pcall(AllocateInALoop)";
        ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        EXPECT_EQ(lua_toboolean(L, -1) == 0, fails) << "the native's call answers as its finaliser did";
        lua_pop(L, 1);
        EXPECT_EQ(g_seenByFinaliser, "a finaliser");
        EXPECT_EQ(KGE::ScriptCallbackScope::Current(), nullptr) << "every scope is closed again";
    }
    // Run by a script's own collection, outside engine work, the finaliser is still one.
    Run("local p = newproxy(true) getmetatable(p).__gc = function() RecordScope() end p = nil collectgarbage()");
    EXPECT_EQ(g_seenByFinaliser, "a finaliser");
}

} // namespace

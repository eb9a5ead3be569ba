// Script-state persistence: byte layout of small values, round trips of every value kind, and
// damaged streams refused with the state left usable.
#include "ScriptStateFixture.h"

#include "KGE/lua/luaBase.h"
#include "KGE/lua/persist/luaPluto.h"
#include "KGE/lua/persist/luaPlutoCore.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Little-endian stream pieces for hand-made records.
struct Bytes {
    std::string data;
    // Appends four bytes, lowest first, whatever the host's byte order. The shift works on the
    // unsigned value, so -1 becomes FF FF FF FF. Like the other pieces it returns the object
    // itself, so that a record reads as one chain.
    Bytes& Int(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Bytes& Byte(int v)
    {
        data.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& Str(const std::string& s)
    {
        Int(static_cast<int32_t>(s.size()));
        data += s;
        return *this;
    }
    // A leading 0 marks a reference to an earlier object by its number, and reference 0 is nil.
    // The root's own number is 0 too, so a reference cannot name the root. The same eight bytes
    // end a table's pairs and a thread's open upvalues.
    Bytes& Nil() { return Int(0).Int(0); }
    // A leading 1 marks a new object, followed by its number and its type tag, twelve bytes before
    // the body. Numbers count up from 0 for the root in the order the objects are met. The tags
    // are Lua's own: 2 light userdata, 3 number, 4 string, 5 table, 6 function, 8 thread, and the
    // core's internal 9 for a prototype and 10 for an upvalue.
    Bytes& Record(int32_t number, int32_t type) { return Int(1).Int(number).Int(type); }
};

// Gives the tests both directions as C++ calls: Persist turns a script expression into stream
// bytes, and Unpersist reads bytes, whole or damaged, back into the global got, which the tests
// then examine through Eval. Both leave the stack empty.
class PlutoTest : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        KGE::LuaOpenPluto(L);
    }

    // pluto.persist(perms, root) with both given as expressions.
    std::string Persist(const char* perms, const char* root)
    {
        const std::string chunk = std::string("return pluto.persist(") + perms + ", " + root + ")";
        // Stays empty when the chunk fails to load or run, which is recorded as a test failure.
        // The bytes are taken with their length, because a stream is full of zero bytes at which a
        // C string would end.
        std::string out;
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            ADD_FAILURE() << lua_tostring(L, -1);
        else
            out.assign(lua_tostring(L, -1), lua_objlen(L, -1));
        lua_settop(L, 0);
        return out;
    }

    // Unpersists `data` with an empty permanents table into the global `got`; returns the error
    // text, empty on success.
    std::string Unpersist(const std::string& data, const char* perms = "{}")
    {
        // The stack becomes pluto, pluto.unpersist, the permanents and the data, so the protected
        // call takes the top two as arguments. The permanents are evaluated outside protection, so
        // perms must be an expression that runs without error. An error that is not text is
        // returned as ?, which keeps it distinct from success.
        lua_settop(L, 0);
        lua_getglobal(L, "pluto");
        lua_getfield(L, -1, "unpersist");
        luaL_loadstring(L, (std::string("return ") + perms).c_str());
        lua_call(L, 0, 1);
        lua_pushlstring(L, data.data(), data.size());
        std::string error;
        if (lua_pcall(L, 2, 1, 0) != 0)
            error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "?";
        else
            lua_setglobal(L, "got");
        lua_settop(L, 0);
        return error;
    }

    // Stopping the collector in Lua 5.1 sets its threshold to MAX_LUMEM, so a threshold below that
    // means it is running. A load that fails must not leave it stopped, or the heap would only
    // grow from then on.
    bool CollectorRunning() { return G(L)->GCthreshold < MAX_LUMEM; }
};

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST_F(PlutoTest, SmallValuesHaveTheirFixedLayout)
{
    EXPECT_EQ(Hex(Persist("{}", "nil")), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(Hex(Persist("{}", "5")), "01 00 00 00 00 00 00 00 03 00 00 00 05 00 00 00");
    const std::string table = Persist("{}", "{x = 1}");
    // The root table is object 0 with mode 0 and no metatable, then come the key x as object 1,
    // its value as object 2, and the nil that ends the pairs. That is 12 + 4 + 8 + 17 + 16 + 8 =
    // 65 bytes.
    EXPECT_EQ(table, Bytes().Record(0, 5).Int(0).Nil().Record(1, 4).Str("x").Record(2, 3).Int(1).Nil().data);
    EXPECT_EQ(table.size(), 65u);
    // The same string twice: the second is a reference to the first one's number.
    const std::string repeated = Persist("{}", "{'s', 's'}");
    // Keys 1 and 2 are objects 1 and 3, each number written out with its own record; the string is
    // object 2, so its second use is the pair 0, 2.
    EXPECT_EQ(repeated, Bytes()
                            .Record(0, 5)
                            .Int(0)
                            .Nil()
                            .Record(1, 3)
                            .Int(1)
                            .Record(2, 4)
                            .Str("s")
                            .Record(3, 3)
                            .Int(2)
                            .Int(0)
                            .Int(2)
                            .Nil()
                            .data);
    // A permanent: its key instead of the value.
    EXPECT_EQ(Persist("{[print] = 'print'}", "{print}"), Bytes()
                                                             .Record(0, 5)
                                                             .Int(0)
                                                             .Nil()
                                                             .Record(1, 3)
                                                             .Int(1)
                                                             .Int(1)
                                                             .Int(2)
                                                             .Int(101)
                                                             .Record(3, 4)
                                                             .Str("print")
                                                             .Nil()
                                                             .data);
    std::string error = Unpersist(Persist("{}", "nil"));
    EXPECT_EQ(error, "");
    EXPECT_EQ(Eval("got"), "nil");
}

TEST_F(PlutoTest, TablesKeepSharingCyclesAndMetatables)
{
    Run("shared = {1, 2} root = {a = shared, b = shared, n = -7, t = true, f = false, s = 'text'}"
        "root.self = root  root.inner = {up = root}  setmetatable(shared, {__index = {z = 9}})");
    Run("data = pluto.persist({}, root)");
    Run("got = pluto.unpersist({}, data)");
    // Equality here means the same table: shared is written once and referred to the second time.
    // The value z comes from the metatable's __index, so it reads 9 only if the metatable came
    // back too.
    EXPECT_EQ(Eval("got.a == got.b and got.a[2] == 2 and got.a.z == 9"), "true");
    EXPECT_EQ(Eval("got.n == -7 and got.t == true and got.f == false and got.s == 'text'"), "true");
    // The root met again inside its own graph is written as a new object: one inner copy.
    EXPECT_EQ(Eval("got.self ~= got and got.self.self == got.self and got.inner.up == got.self"), "true");
}

TEST_F(PlutoTest, ClosuresKeepSharedUpvaluesEnvironmentsAndParameters)
{
    Run("local n = 0 "
        "root = {inc = function(by) n = n + by return n end, get = function() return n end}"
        "local env = {tag = 'own'} root.own = setfenv(function() return tag end, env)"
        "root.global = function() return type(print) end");
    Run("got = pluto.unpersist({}, pluto.persist({}, root))");
    // inc raises the copy's n to 5 and get sees it, so the two loaded closures still share one
    // upvalue. The original n stays 0, since loading made a new one.
    EXPECT_EQ(Eval("got.inc(5) and got.get()"), "5");
    EXPECT_EQ(Eval("root.get()"), "0");
    EXPECT_EQ(Eval("got.own()"), "own");
    EXPECT_EQ(Eval("got.global()"), "function");
    // A function that uses the global table is joined to the live _G on loading and does not bring
    // a copy of it.
    EXPECT_EQ(Eval("getfenv(got.global) == _G"), "true");
    // Debug information travels with the function.
    EXPECT_EQ(Eval("debug.getinfo(got.inc, 'S').source == debug.getinfo(root.inc, 'S').source"), "true");
    EXPECT_EQ(Eval("debug.getupvalue(got.inc, 1)"), "n");
    Run("params, count = pluto.getparams(function(a, b) local c = a end)");
    // The names cover the parameters and then the local c, while the count covers the parameters
    // alone, hence three names and 2.
    EXPECT_EQ(Eval("table.concat(params, ',') .. ':' .. count"), "a,b,c:2");
    EXPECT_EQ(Eval("select('#', pluto.getparams(print))"), "0");
}

TEST_F(PlutoTest, CoroutinesResumeWhereTheyStopped)
{
    // A suspended coroutine has coroutine.yield in its top call frame, and C functions cannot be
    // written. perms therefore replaces it by the key 1, and back, whose first element is yield,
    // turns the key into the function again on loading.
    Run("perms = {[coroutine.yield] = 1} back = {coroutine.yield}"
        "local gen = coroutine.create(function(a, b) local total = a "
        "  while true do local x = coroutine.yield(total) total = total + x * b end end)"
        "coroutine.resume(gen, 10, 2)"
        // A closure escaping a suspended coroutine shares the coroutine's local (an open upvalue).
        "local box = coroutine.create(function() local v = 1 coroutine.yield(function() return v end, "
        "  function(n) v = n end) return v * 100 end)"
        "local _, get, set = coroutine.resume(box)"
        "root = {gen = gen, box = box, get = get, set = set, fresh = coroutine.create(function(x) return x + 1 end),"
        "  dead = coroutine.create(function() end)}"
        "coroutine.resume(root.dead)");
    Run("got = pluto.unpersist(back, pluto.persist(perms, root))");
    // gen stopped with total 10 and b 2, so sending 3 gives 10 + 3 * 2 = 16, and sending 1 after
    // it gives 18. The original is not moved by these steps, so it answers 16 to its own first 3.
    EXPECT_EQ(Eval("select(2, coroutine.resume(got.gen, 3))"), "16");
    EXPECT_EQ(Eval("select(2, coroutine.resume(got.gen, 1))"), "18");
    EXPECT_EQ(Eval("select(2, coroutine.resume(root.gen, 3))"), "16");
    // set writes through an upvalue that points into the suspended coroutine's stack. Both get and
    // the coroutine itself have to see the 7, hence 7 * 100 = 700 when box ends.
    Run("got.set(7)");
    EXPECT_EQ(Eval("got.get()"), "7");
    EXPECT_EQ(Eval("select(2, coroutine.resume(got.box))"), "700");
    EXPECT_EQ(Eval("coroutine.status(got.box)"), "dead");
    EXPECT_EQ(Eval("select(2, coroutine.resume(got.fresh, 41))"), "42");
    EXPECT_EQ(Eval("coroutine.status(got.dead)"), "dead");
    // box is dead now and its local has left the stack, so the upvalue must hold the value itself
    // through a collection.
    Run("collectgarbage()");
    EXPECT_EQ(Eval("got.get()"), "7");
}

TEST_F(PlutoTest, PermanentsAndRebuiltObjects)
{
    // The rebuild function reaches the metatable itself: the object it rebuilds does not exist
    // yet while the stream is read.
    Run("local mt mt = {__persist = function(obj) local saved = obj.value "
        "  return function() return setmetatable({value = saved, rebuilt = true}, mt) end end}"
        "special = setmetatable({value = 12}, mt)"
        "perms = setmetatable({}, {__index = function(t, k) if k == print then return 'print' end end})");
    // perms finds print through __index, so the writer's lookups honour metamethods. For special
    // the stream carries the function that __persist returned, with saved as its upvalue; the
    // reader calls it and takes the result as the object. Both fields name one object, so they
    // must come back as the same table.
    Run("got = pluto.unpersist({print = print}, pluto.persist(perms, {p = print, s = special, again = special}))");
    EXPECT_EQ(Eval("got.p == print"), "true");
    EXPECT_EQ(Eval("got.s.rebuilt and got.s.value == 12 and got.again == got.s"), "true");
    EXPECT_EQ(Eval("getmetatable(got.s).__persist ~= nil"), "true");
}

TEST_F(PlutoTest, UserdataTravelsAsBytesUnlessItIsAnEngineType)
{
    Run("blob = newproxy(true) getmetatable(blob).__persist = true getmetatable(blob).kind = 'blob'");
    Run("got = pluto.unpersist({}, pluto.persist({}, {blob, blob}))");
    EXPECT_EQ(Eval("type(got[1]) == 'userdata' and got[1] == got[2] and getmetatable(got[1]).kind"), "blob");
    // The same bytes under a metatable the engine registered for one of its types are refused.
    auto* block = static_cast<int32_t*>(lua_newuserdata(L, 4));
    *block = 7;
    // luaL_newmetatable records the table in the registry under its name, which is what marks an
    // engine type here. With __persist = true the writer accepts the block, so that the refusal
    // tested is the reader's.
    luaL_newmetatable(L, "EngineThing");
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, "__persist");
    lua_setglobal(L, "engineMeta");
    luaL_getmetatable(L, "EngineThing");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "thing");
    // As a permanent the metatable is written by its key, and the reader gets the registered table
    // itself back instead of a copy.
    Run("data = pluto.persist({[engineMeta] = 'meta'}, {thing})");
    EXPECT_NE(Eval("select(2, pcall(pluto.unpersist, {meta = engineMeta}, data))").find("raw bytes for an engine type"),
              std::string::npos);
    // A block the engine made is never written as bytes: they hold its type's tag.
    KGE::LuaNewUserdataByName(L, 4, "EngineThing");
    lua_setglobal(L, "made");
    EXPECT_NE(Eval("select(2, pcall(pluto.persist, {}, {made}))").find("An engine value is not literally persistable"),
              std::string::npos);
}

// A save's code that passes the core's code check can still step a numeric loop that was never
// prepared: the step finds a table in its control register and raises, never reading the table's
// address as a number.
TEST_F(PlutoTest, ASavedLoopSteppedWithoutItsPreparationIsAScriptError)
{
    // Register 0 holds the argument t and registers 1 to 3 the loop's start, limit and step,
    // loaded from constants. OP_FORPREP normally checks them before the first step.
    Run("function f(t) for i = 1, 2 do return i end end");
    lua_getglobal(L, "f");
    const Proto* p = static_cast<const Closure*>(lua_topointer(L, -1))->l.p;
    const std::vector<Instruction> code(p->code, p->code + p->sizecode);
    lua_pop(L, 1);
    std::string data = Persist("{}", "f");
    // Finds the first instruction with the given opcode, lets by build its replacement, and
    // overwrites that word's first occurrence in the stream. Both are one instruction long, so
    // counts and offsets in the stream stay right.
    auto replace = [&](OpCode op, auto by) {
        const auto at = std::find_if(code.begin(), code.end(), [&](Instruction i) { return GET_OPCODE(i) == op; });
        ASSERT_NE(at, code.end());
        const Instruction with = by(*at);
        const std::string word(reinterpret_cast<const char*>(&*at), sizeof(Instruction));
        const size_t found = data.find(word);
        ASSERT_NE(found, std::string::npos);
        std::memcpy(data.data() + found, &with, sizeof with);
    };
    // The loop's start value becomes the argument, and the preparation a jump to the step.
    replace(OP_LOADK, [](Instruction) { return CREATE_ABC(OP_MOVE, 1, 0, 0); });
    // OP_JMP reads the same Bx distance, so it lands on the same OP_FORLOOP without the checks.
    replace(OP_FORPREP, [](Instruction prepare) { return CREATE_ABx(OP_JMP, 0, GETARG_Bx(prepare)); });
    ASSERT_EQ(Unpersist(data), "");
    const std::string result = Eval("select(2, pcall(got, {}))");
    EXPECT_NE(result.find("'for' control values must be numbers"), std::string::npos) << result;
}

TEST_F(PlutoTest, ValuesThatCannotBePersistedFailWithTheirMessage)
{
    struct Case {
        const char* root;
        const char* message;
    };
    const Case cases[] = {
        {"{setmetatable({}, {__persist = false})}", "Metatable forbade persistence"},
        {"{newproxy()}", "Type not literally persistable by default"},
        {"{setmetatable({}, {__persist = 3})}", "__persist not nil, boolean, or function"},
        {"{setmetatable({}, {__persist = function() return 1 end})}", "__persist function did not return a function"},
        {"{setmetatable({}, {__persist = function() error('own failure') end})}", "own failure"},
        {"{print}", "Attempt to persist a C function"},
    };
    for (const Case& c : cases) {
        const std::string chunk = std::string("return pluto.persist({}, ") + c.root + ")";
        // The chunk must compile, so that the failure that follows is the writer's and not a
        // syntax error. The Persist helper is not used here, as it counts an error as a test
        // failure.
        ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
        EXPECT_NE(lua_pcall(L, 0, 1, 0), 0) << c.root;
        EXPECT_NE(std::string(lua_tostring(L, -1)).find(c.message), std::string::npos) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }
    EXPECT_EQ(Eval("__C_FUNCTION_PERSIST == print"), "true");
    // Recorded with a raw write, past a guard on the global table.
    Run("setmetatable(_G, {__newindex = function() error('globals are fixed') end})");
    EXPECT_NE(Eval("select(2, pcall(pluto.persist, {}, {type}))").find("Attempt to persist a C function"),
              std::string::npos);
    EXPECT_EQ(Eval("rawget(_G, '__C_FUNCTION_PERSIST') == type"), "true");
    Run("setmetatable(_G, nil)");
    Run("co = coroutine.create(function() return pcall(pluto.persist, {}, {coroutine.running()}) end)");
    // resume returns true, then pcall's false and message, so the message is the third value.
    EXPECT_EQ(Eval("select(3, coroutine.resume(co))"), "Can't persist currently running thread");
    static int marker;
    lua_pushlightuserdata(L, &marker);
    lua_setglobal(L, "raw");
    EXPECT_EQ(Eval("pcall(pluto.persist, {}, {raw})"), "false");
    EXPECT_EQ(Eval("pluto.unpersist({}, pluto.persist({[raw] = 1}, {raw})) ~= nil"), "true");
    // Argument errors are the core's.
    EXPECT_NE(Eval("select(2, pcall(pluto.persist, 1, 2))").find("table expected"), std::string::npos);
    EXPECT_NE(Eval("select(2, pcall(pluto.unpersist, {}, {}))").find("string expected"), std::string::npos);
}

// A thread body in these records is the stack size and its values, the frame count and five
// integers a frame (base, function, top, results, instruction), a status byte, the stack's base
// and top, the error handler's position, and the open upvalues ended by nil. A function body
// starts with a byte for its upvalue count and its prototype. The last four thread cases differ in
// a single detail from the consistent record read at the end.
TEST_F(PlutoTest, DamagedStreamsAreRefusedAndTheStateStaysUsable)
{
    // A function whose one instruction is not a return, which the code check refuses.
    const Bytes badCode =
        Bytes().Record(0, 6).Byte(0).Record(1, 9).Int(0).Int(0).Int(1).Int(0).Byte(0).Byte(0).Byte(2).Byte(2);
    // A function returning its argument, complete and valid: `return ...` shaped by hand.
    const Bytes returnProto = Bytes().Record(2, 9).Int(0).Int(0).Int(1).Int(0x0080001E).Byte(0).Byte(0).Byte(0).Byte(2);
    struct Case {
        const char* name;
        std::string data;
    };
    // The truncated number keeps 10 of 16 bytes and so ends inside the type tag. Numbers out of
    // order jumps from object 0 to 4, and reference ahead names object 9 when just 0 and 1 have
    // been read. The open upvalue points at slot 3 of a stack that holds one value.
    const Case cases[] = {
        {"empty", ""},
        {"truncated number", Bytes().Record(0, 3).data.substr(0, 10)},
        {"unknown type", Bytes().Record(0, 77).data},
        {"light userdata", Bytes().Record(0, 2).Int(1234).data},
        {"reference first", Bytes().Int(0).Int(5).data},
        {"root numbered", Bytes().Record(3, 3).Int(5).data},
        {"bad record kind", Bytes().Int(7).Int(0).data},
        {"numbers out of order", Bytes().Record(0, 5).Int(0).Nil().Record(4, 3).Int(1).Record(5, 3).Int(1).Nil().data},
        {"reference ahead", Bytes().Record(0, 5).Int(0).Nil().Record(1, 3).Int(1).Int(0).Int(9).Nil().data},
        {"negative string", Bytes().Record(0, 4).Int(-1).data},
        {"string past the end", Bytes().Record(0, 4).Int(0x7FFFFFFF).Str("abc").data},
        {"bad table mode", Bytes().Record(0, 5).Int(7).data},
        {"metatable not a table", Bytes().Record(0, 5).Int(0).Record(1, 3).Int(1).Nil().data},
        {"code that does not verify", badCode.data},
        {"prototype as a value",
         Bytes().Record(0, 5).Int(0).Nil().Record(1, 3).Int(1).data + returnProto.data + Bytes().Nil().data},
        {"function with a table for prototype", Bytes().Record(0, 6).Byte(0).Record(1, 5).Int(0).Nil().Nil().data},
        {"upvalue count mismatch", Bytes().Record(0, 6).Byte(1).data + returnProto.data},
        {"huge constant count", Bytes().Record(0, 6).Byte(0).Record(1, 9).Int(0x7FFFFFFF).data},
        {"thread suspended without frame", Bytes()
                                               .Record(0, 8)
                                               .Int(1)
                                               .Nil()
                                               .Int(1)
                                               .Int(1)
                                               .Int(0)
                                               .Int(21)
                                               .Int(-1)
                                               .Int(0)
                                               .Byte(1)
                                               .Int(1)
                                               .Int(1)
                                               .Int(0)
                                               .Nil()
                                               .data},
        {"thread frame without function", Bytes()
                                              .Record(0, 8)
                                              .Int(2)
                                              .Nil()
                                              .Nil()
                                              .Int(2)
                                              .Int(1)
                                              .Int(0)
                                              .Int(21)
                                              .Int(-1)
                                              .Int(0)
                                              .Int(2)
                                              .Int(1)
                                              .Int(4)
                                              .Int(-1)
                                              .Int(1)
                                              .Byte(1)
                                              .Int(2)
                                              .Int(2)
                                              .Int(0)
                                              .Nil()
                                              .data},
        {"thread stack top mismatch", Bytes()
                                          .Record(0, 8)
                                          .Int(1)
                                          .Nil()
                                          .Int(1)
                                          .Int(1)
                                          .Int(0)
                                          .Int(21)
                                          .Int(-1)
                                          .Int(0)
                                          .Byte(0)
                                          .Int(1)
                                          .Int(5)
                                          .Int(0)
                                          .Nil()
                                          .data},
        {"thread bad error handler", Bytes()
                                         .Record(0, 8)
                                         .Int(1)
                                         .Nil()
                                         .Int(1)
                                         .Int(1)
                                         .Int(0)
                                         .Int(21)
                                         .Int(-1)
                                         .Int(0)
                                         .Byte(0)
                                         .Int(1)
                                         .Int(1)
                                         .Int(4000)
                                         .Nil()
                                         .data},
        {"thread open upvalue out of range", Bytes()
                                                 .Record(0, 8)
                                                 .Int(1)
                                                 .Nil()
                                                 .Int(1)
                                                 .Int(1)
                                                 .Int(0)
                                                 .Int(21)
                                                 .Int(-1)
                                                 .Int(0)
                                                 .Byte(0)
                                                 .Int(1)
                                                 .Int(1)
                                                 .Int(0)
                                                 .Record(1, 10)
                                                 .Nil()
                                                 .Int(3)
                                                 .Nil()
                                                 .data},
        {"thread bad status", Bytes()
                                  .Record(0, 8)
                                  .Int(1)
                                  .Nil()
                                  .Int(1)
                                  .Int(1)
                                  .Int(0)
                                  .Int(21)
                                  .Int(-1)
                                  .Int(0)
                                  .Byte(9)
                                  .Int(1)
                                  .Int(1)
                                  .Int(0)
                                  .Nil()
                                  .data},
    };
    for (const Case& c : cases) {
        const std::string error = Unpersist(c.data);
        EXPECT_NE(error, "") << c.name;
        EXPECT_TRUE(CollectorRunning()) << c.name;
    }
    // The dead thread that these records describe reads fine when it is consistent.
    EXPECT_EQ(Unpersist(Bytes()
                            .Record(0, 8)
                            .Int(1)
                            .Nil()
                            .Int(1)
                            .Int(1)
                            .Int(0)
                            .Int(21)
                            .Int(-1)
                            .Int(0)
                            .Byte(0)
                            .Int(1)
                            .Int(1)
                            .Int(0)
                            .Nil()
                            .data),
              "");
    // Status 0 with just the base frame is how a finished coroutine looks, so it reads as dead and
    // refuses to resume with the usual message.
    EXPECT_EQ(Eval("coroutine.status(got)"), "dead");
    EXPECT_EQ(Eval("select(2, coroutine.resume(got))"), "cannot resume dead coroutine");
    Run("collectgarbage()");
    EXPECT_EQ(Eval("pluto.unpersist({}, pluto.persist({}, {1, 2, 3}))[3]"), "3");
}

TEST_F(PlutoTest, CallFramesMustFitTheCoroutineStack)
{
    Run("perms = {[coroutine.yield] = 1} back = {coroutine.yield}"
        "co = coroutine.create(function() coroutine.yield() return 1 end) coroutine.resume(co)");
    const std::string data = Persist("perms", "co");
    // The base frame (base 1, function 0, top 21, all results, no instruction); the Lua frame
    // above it expects its results at the slots from its function up.
    const std::string baseFrame = Bytes().Int(1).Int(0).Int(21).Int(-1).Int(0).data;
    // A frame is five integers, 20 bytes, so the Lua frame starts right after this pattern; its
    // expected results are 12 bytes into it and its instruction 16.
    const size_t at = data.find(baseFrame);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(Unpersist(data, "back"), "");
    EXPECT_EQ(Eval("select(2, coroutine.resume(got))"), "1");
    // -1 asks for all results and is the lowest value with a meaning, so -2 is refused; the two
    // large counts do not fit the slots from the function up.
    for (int32_t results : {0x7FFFFFFF, 21, -2}) {
        std::string damaged = data;
        damaged.replace(at + baseFrame.size() + 12, 4, Bytes().Int(results).data);
        EXPECT_NE(Unpersist(damaged, "back"), "") << results;
    }
    // Its saved instruction: after the call to yield, never before the first instruction.
    for (int32_t pc : {0, 1000}) {
        std::string damaged = data;
        damaged.replace(at + baseFrame.size() + 16, 4, Bytes().Int(pc).data);
        EXPECT_NE(Unpersist(damaged, "back"), "") << pc;
    }
}

TEST_F(PlutoTest, LocalVariableRecordsMustFitTheirFunction)
{
    // The stream ends with the debug block's one local variable: name "a", first and dead index.
    const std::string data = Persist("{}", "function(a) return a end");
    // Seventeen bytes are cut: the count (4), the name's length and letter (5), and the two
    // instruction indexes (4 + 4). withLocals then writes a block of its own in their place.
    const std::string head = data.substr(0, data.size() - 17);
    // Writes count copies of a variable a, active from instruction 0 up to but not including end.
    // The copies overlap fully, so the count is also how many variables are active at once.
    auto withLocals = [&](int count, int32_t end) {
        Bytes bytes{head};
        bytes.Int(count);
        for (int i = 0; i < count; ++i)
            bytes.Str("a").Int(0).Int(end);
        return bytes.data;
    };
    ASSERT_EQ(Unpersist(withLocals(1, 1)), "");
    EXPECT_EQ(Eval("got(5)"), "5");
    // Two registers: two variables may be active at once, three may not; none may outlive the code.
    EXPECT_EQ(Unpersist(withLocals(2, 2)), "");
    EXPECT_NE(Unpersist(withLocals(3, 2)), "");
    EXPECT_NE(Unpersist(withLocals(1, 3)), "");
}

TEST_F(PlutoTest, NestingIsBoundedBothWays)
{
    // The bound lies between the two depths tried: 1000 nested tables are written, while 3000 are
    // refused with a script error.
    EXPECT_EQ(Eval("select(2, pcall(pluto.persist, {}, (function() local t = {} for i = 1, 3000 do t = {t} end return "
                   "t end)()))"),
              "Values nested too deeply to persist");
    EXPECT_EQ(Eval("#pluto.persist({}, (function() local t = {} for i = 1, 1000 do t = {t} end return t end)()) > 0"),
              "true");
    Bytes deep;
    deep.Record(0, 5).Int(0).Nil();
    // Each turn adds the key 1 as object i and a table as object i + 1, opened inside the one
    // before: 2000 tables below the root. None is closed, so the depth has to be refused before
    // the reader runs out of bytes.
    for (int32_t i = 1; i < 4000; i += 2)
        deep.Record(i, 3).Int(1).Record(i + 1, 5).Int(0).Nil();
    EXPECT_NE(Unpersist(deep.data).find("nested too deeply"), std::string::npos);
}

TEST_F(PlutoTest, EveryPrefixOfAStreamIsRefused)
{
    Run("perms = {[coroutine.yield] = 1} back = {coroutine.yield}"
        "local co = coroutine.create(function(a) local t = {a} coroutine.yield(t) return t end) coroutine.resume(co, 4)"
        "local n = 0 root = {co = co, f = function() n = n + 1 return n end, s = 'str', {1, {2}}}");
    lua_settop(L, 0);
    luaL_loadstring(L, "return pluto.persist(perms, root)");
    lua_call(L, 0, 1);
    const std::string data(lua_tostring(L, -1), lua_objlen(L, -1));
    lua_settop(L, 0);
    ASSERT_EQ(Unpersist(data, "back"), "");
    // Begins with the empty stream and ends one byte short. Even the last byte, part of the nil
    // that closes the root table, may not be assumed by the reader. ASSERT stops at the first size
    // accepted.
    for (size_t size = 0; size < data.size(); ++size)
        ASSERT_NE(Unpersist(data.substr(0, size), "back"), "") << size;
    EXPECT_TRUE(CollectorRunning());
}

// Count hook for running what a damaged stream produced: endless loops stop with an error.
void StopLongRuns(lua_State* L, lua_Debug*)
{
    // The error unwinds to the nearest protected call, either a pcall inside poke or the lua_pcall
    // around it, so the test goes on with the next stream.
    luaL_error(L, "instruction budget spent");
}

TEST_F(PlutoTest, MutatedStreamsNeverBreakTheState)
{
    // The root gathers suspended, fresh and failed coroutines, open and closed upvalues, a
    // metatable with a function, and a cycle. error is a permanent because the failed coroutine
    // still has it in its frames. poke walks what a stream produced, calling functions and
    // resuming threads; seen and the depth limit of 12 end the walk on cycles. Coroutines carry
    // their own hooks in Lua 5.1, so poke gives each thread one.
    Run("perms = {[coroutine.yield] = 1, [error] = 2} back = {coroutine.yield, error}"
        "local co = coroutine.create(function(a, b) local t = {a} while true do a = a + coroutine.yield(t, b) end end)"
        "coroutine.resume(co, 4, 'x')"
        "local n = 0 local meta = {__index = function(t, k) return k end}"
        "root = {co = co, inc = function(by) n = n + by return n, {n} end, get = function() return n end,"
        "  s = 'str', setmetatable({1, {2, 'two'}, true}, meta), fresh = coroutine.create(function(x) return x end)}"
        "local box = coroutine.create(function() local v = 1 coroutine.yield(function() return v end) return v end)"
        "root.get = select(2, coroutine.resume(box)) root.box = box "
        "root.failed = coroutine.create(function() local t = {} error(t) end) coroutine.resume(root.failed)"
        "root.me = root "
        "function poke(v, seen, depth)"
        "  if depth > 12 or seen[v] then return end"
        "  local kind = type(v)"
        "  if kind ~= 'table' and kind ~= 'function' and kind ~= 'thread' then return end"
        "  seen[v] = true"
        "  if kind == 'table' then for k, x in pairs(v) do poke(k, seen, depth + 1) poke(x, seen, depth + 1) end"
        "  elseif kind == 'function' then pcall(v, 1, 2) pcall(debug.getinfo, v, 'Slnu')"
        "  else debug.sethook(v, function() error('instruction budget spent') end, '', 20000)"
        "    pcall(coroutine.resume, v, 1) pcall(debug.traceback, v) pcall(debug.getinfo, v, 1, 'Slnu') end "
        "end");
    luaL_loadstring(L, "return pluto.persist(perms, root)");
    lua_call(L, 0, 1);
    const std::string data(lua_tostring(L, -1), lua_objlen(L, -1));
    lua_settop(L, 0);
    // The fixed seed and the standard generator give the same sequence of random numbers on each
    // run, so a failing round can be repeated.
    std::mt19937 random(20261212);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string mutated = data;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % mutated.size();
            // Overwrites a byte, flips one bit, adds one, or cuts the stream after the chosen
            // byte. A cut keeps at least one byte, so the size that the next edit divides by is
            // never zero.
            switch (random() % 4) {
            case 0: mutated[at] = static_cast<char>(random()); break;
            case 1: mutated[at] ^= static_cast<char>(1 << (random() % 8)); break;
            case 2: mutated[at] = static_cast<char>(mutated[at] + 1); break;
            default: mutated.resize(at + 1); break;
            }
        }
        // A refusal is a fine outcome and needs nothing more. An accepted stream may hold altered
        // values or code, so its object is exercised to bring out what loading it did not.
        if (Unpersist(mutated, "back").empty()) {
            ++accepted;
            // Only the call itself runs under the budget, so the limit never strikes outside it.
            lua_getglobal(L, "poke");
            lua_getglobal(L, "got");
            lua_newtable(L);
            lua_pushinteger(L, 0);
            lua_sethook(L, StopLongRuns, LUA_MASKCOUNT, 20000);
            lua_pcall(L, 3, 0, 0);
            lua_sethook(L, nullptr, 0, 0);
            lua_settop(L, 0);
        }
        // Full collections now and then traverse and free what earlier rounds made, which would
        // expose a bad object soon after it was loaded.
        if (round % 64 == 0)
            lua_gc(L, LUA_GCCOLLECT, 0);
    }
    Run("got = nil collectgarbage()");
    EXPECT_TRUE(CollectorRunning());
    // The rounds poked loaded copies and not this root, so it must still pass a round trip.
    EXPECT_EQ(Eval("pluto.unpersist(back, pluto.persist(perms, root)).s"), "str");
    RecordProperty("accepted", accepted);
}

} // namespace

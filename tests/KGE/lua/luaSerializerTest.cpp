/*
 * Checks how script values become network messages and come back, together with the hash and
 * compression functions. Every fixture test starts from the same script tables of players, handles
 * and helper functions, set up anew in SetUp. Expected bytes are written as hex text: Message and
 * Raw fetch what a script expression produces, and handmade messages go the other way through
 * FromHex and SetGlobalBytes into a script global. Count tells a returned nil from no value at
 * all, which is how most refusals of bad input are recognised. Console and log text show whether a
 * refusal was reported.
 */
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "KGE/lua/math/luaBox.h"
#include "KGE/lua/math/luaPoint.h"
#include "KGE/lua/net/luaSerializer.h"
#include "KGE/lua/luaBase.h"
#include "ScriptStateFixture.h"
#include "support/LogCapture.h"

namespace {

std::string Hex(const std::string& bytes)
{
    std::string text;
    // Room for a space, two digits and the terminating zero.
    char digits[4];
    // Reading the bytes as unsigned keeps FF from being sign-extended to FFFFFFFF when it is
    // passed to snprintf.
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
        text += digits;
    }
    return text;
}

// Reads digit pairs and skips spaces, so "03 FF" gives two bytes. A single digit left at the end
// is dropped, and stoi throws on a pair that doesn't start with a hex digit.
std::string FromHex(const std::string& text)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

class Serializer : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        KGE::LuaRegisterPoint(L);
        KGE::LuaRegisterBox(L);
        KGE::LuaRegisterBoxFunctions(L);
        KGE::LuaRegisterSerializer(L);
        CaptureConsole();
        // Units get their class through __index, so it is not a key of the table itself. The
        // handles lie on both sides of the 16-bit limit to exercise the short and the long form.
        // PlayerResolve answers false for an unknown player. Same needs its second loop to notice
        // keys that exist only in b.
        Run(R"(
            g_Classes = {Unit = {}}
            Unit = {class = "Unit"}
            function NewUnit(fields) return setmetatable(fields, {__index = Unit}) end
            players = {[3] = {Handles = {[0] = "unit 3/0", [7] = "unit 3/7", [70000] = "unit 3/70000"}}}
            Network = {SyncHandles = {[5] = "sync 5", [40000] = "sync 40000"},
                       PlayerResolve = function(player) return players[player] or false end}
            function Count(...) return select('#', ...) end
            function Same(a, b, seen)
                if type(a) ~= type(b) then return false end
                if type(a) == "userdata" then return a == b end
                if type(a) ~= "table" then return a == b end
                for k, v in pairs(a) do if not Same(v, b[k]) then return false end end
                for k in pairs(b) do if a[k] == nil then return false end end
                return true
            end
        )");
    }

    // The message that Serialize makes of the script expressions.
    std::string Message(const std::string& arguments) { return Raw("Serialize(" + arguments + ")"); }

    // The raw bytes of a string expression.
    std::string Raw(const std::string& expression)
    {
        // The stack height is restored on both paths, whether the top holds the result or an error
        // message.
        int top = lua_gettop(L);
        std::string bytes;
        if (luaL_loadstring(L, ("return " + expression).c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            ADD_FAILURE() << lua_tostring(L, -1);
        } else {
            size_t length = 0;
            const char* data = lua_tolstring(L, -1, &length);
            // The bytes are copied with their length, since messages contain zeros, and before the
            // stack is reset, after which Lua may free the string.
            bytes.assign(data, length);
        }
        lua_settop(L, top);
        return bytes;
    }

    // Passing bytes through a global avoids escaping them in script source and keeps embedded
    // zeros.
    void SetGlobalBytes(const char* name, const std::string& bytes)
    {
        lua_pushlstring(L, bytes.data(), bytes.size());
        lua_setglobal(L, name);
    }
};

TEST_F(Serializer, WritesTheByteLayoutOfEachKindOfValue)
{
    struct Case {
        const char* arguments;
        const char* bytes;
    };
    // Integers are stored low byte first with half their range added: 127 becomes 255 (FF), while
    // 128 needs two bytes, 128 + 32768 = 8080 hex. Zero has a tag of its own. One coordinate
    // outside 16 bits widens all of a point's coordinates, as in point(40000, 0). Known words such
    // as 'Tick' take one byte, but 'Ticks' is spelled out. A box is written like nil, a function
    // or coroutine as 00, and a table whose class is not in g_Classes as a plain table.
    const Case cases[] = {
        {"", ""},
        {"0, -1, 127", "02 03 7F 03 FF"},
        {"128", "04 80 80"},
        {"-32768", "04 00 00"},
        {"32768", "05 00 80 80"},
        {"-8388608, 8388608", "05 00 00 00 06 00 00 80 80"},
        {"2147483647, -2147483647 - 1", "06 FF FF FF FF 06 00 00 00 00"},
        {"'Tick', 'KeepAlive', 'CheckHash'", "64 65 6A"},
        {"'Ticks'", "07 05 54 69 63 6B 73"},
        {"'a\\0b'", "07 03 61 00 62"},
        {"''", "0A"},
        {"nil, true, false", "01 11 12"},
        {"'Tick', 5, true", "64 03 85 11"},
        {"{1}", "0B 03 81 03 81 0C"},
        {"point(1, 2)", "0D 01 80 02 80"},
        {"point(1, -2, 3)", "0E 01 80 FE 7F 03 80"},
        {"point(40000, 0)", "0F 40 9C 00 80 00 00 00 80"},
        {"point(40000, 0, 5)", "10 40 9C 00 80 00 00 00 80 05 00 00 80"},
        {"point(1, 2, 40000)", "10 01 00 00 80 02 00 00 80 40 9C 00 80"},
        {"box(0, 0, 1, 1)", "01"},
        {"print, coroutine.create(function() end)", "00 00"},
        {"NewUnit{SyncHandle = 5}", "13 05 80"},
        {"NewUnit{SyncHandle = false}", "01"},
        {"NewUnit{SyncHandle = 40000}", "14 40 9C 00 80"},
        {"NewUnit{SyncHandle = '12'}", "13 0C 80"},
        {"NewUnit{NetHandle = 0, Authority = 3}", "17 03 00 00 80"},
        {"NewUnit{NetHandle = 7, Authority = 3}", "15 03 00 00 80 07 80"},
        {"NewUnit{NetHandle = 70000, Authority = 3}", "16 03 00 00 80 70 11 01 80"},
        {"NewUnit{NetHandle = true}", "01"},
        {"{class = 'Ghost'}", "0B 07 05 63 6C 61 73 73 07 05 47 68 6F 73 74 0C"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(Message(c.arguments)), c.bytes) << c.arguments;
}

TEST_F(Serializer, PicksTheStringLengthFieldByLength)
{
    // The length field has one byte up to 255, two from 256 and four from 65536.
    EXPECT_EQ(Hex(Message("string.rep('x', 255)").substr(0, 2)), "07 FF");
    EXPECT_EQ(Hex(Message("string.rep('x', 256)").substr(0, 3)), "08 00 01");
    std::string longest = Message("string.rep('x', 65536)");
    EXPECT_EQ(Hex(longest.substr(0, 5)), "09 00 00 01 00");
    // One tag byte and four length bytes precede the text.
    EXPECT_EQ(longest.size(), 5u + 65536u);
}

TEST_F(Serializer, ValuesComeBackAsTheyWere)
{
    // The 305-character string needs the two-byte length, and the two points cover the short form
    // without a height and the long form with one.
    Run(R"(
        values = {0, 1, -1, 200, -70000, 2147483647, "Spawn", "", "long " .. string.rep("z", 300), true, false,
                  {1, 2, {x = "y", [5] = {}}, name = "n"}}
        back = {Unserialize(Serialize(unpack(values)))}
        p = {Unserialize(Serialize(point(-5, 6), point(70000, -70000, 3)))}
    )");
    EXPECT_EQ(Eval("#back == #values and Same(values, back)"), "true");
    EXPECT_EQ(Eval("p[1]"), Eval("point(-5, 6)"));
    // A point sent without a height must come back without one, not with a height of zero.
    EXPECT_EQ(Eval("p[1]:IsValidZ()"), "false");
    EXPECT_EQ(Eval("p[2]"), Eval("point(70000, -70000, 3)"));
    // Count must be 0 here: an empty message or an argument that is no string gives no values, not
    // a nil.
    EXPECT_EQ(Eval("Count(Unserialize(''))"), "0");
    EXPECT_EQ(Eval("Count(Unserialize(nil))"), "0");
    EXPECT_EQ(Eval("Count(Unserialize(5))"), "0");
}

TEST_F(Serializer, ObjectsArriveThroughTheNetworkCallbacks)
{
    // The message carries just the handle, so what arrives is whatever the receiver's table holds
    // for it, here a string.
    EXPECT_EQ(Eval("Unserialize(Serialize(NewUnit{SyncHandle = 5}))"), "sync 5");
    EXPECT_EQ(Eval("Unserialize(Serialize(NewUnit{SyncHandle = 40000}))"), "sync 40000");
    // Handle 0 has a form without a handle field; the reader must still look up Handles[0].
    EXPECT_EQ(Eval("Unserialize(Serialize(NewUnit{NetHandle = 0, Authority = 3}))"), "unit 3/0");
    EXPECT_EQ(Eval("Unserialize(Serialize(NewUnit{NetHandle = 70000, Authority = 3}))"), "unit 3/70000");
    // An unknown player's object arrives as nil.
    EXPECT_EQ(Eval("Count(Unserialize(Serialize(NewUnit{NetHandle = 7, Authority = 4})))"), "1");
    // With a count of 1 above, this shows a nil that keeps its place among the returned values.
    EXPECT_EQ(Eval("Unserialize(Serialize(NewUnit{NetHandle = 7, Authority = 4}))"), "nil");
    // An object key that resolves to nil fails its table; an object value that does leaves the key out.
    EXPECT_EQ(Eval("Count(Unserialize(Serialize({[NewUnit{SyncHandle = 6}] = 1})))"), "0");
    EXPECT_EQ(Eval("next(Unserialize(Serialize({a = NewUnit{SyncHandle = 6}})))"), "nil");
}

TEST_F(Serializer, ScriptErrorsOfLookupsTravelToTheCaller)
{
    struct Case {
        const char* setup;
        const char* call;
    };
    // The escapes are decimal: \19\5\128 is 13 05 80, sync handle 5, and \23\3\0\0\128 is 17 03 00
    // 00 80, player 3 with handle 0. Setups stay in force for the cases after them. The last case
    // raises its error when the writer reads the table's class.
    const Case cases[] = {
        {"Network = nil", "Unserialize('\\19\\5\\128')"},
        {"Network = {}", "Unserialize('\\19\\5\\128')"},
        {"Network = {PlayerResolve = function() error('resolver failed') end}", "Unserialize('\\23\\3\\0\\0\\128')"},
        {"Network = {PlayerResolve = function() return {} end}", "Unserialize('\\23\\3\\0\\0\\128')"},
        {"g_Classes = 5", "Serialize(NewUnit{SyncHandle = 1})"},
        {"", "Serialize(setmetatable({}, {__index = function() error('class read failed') end}))"},
    };
    for (const Case& c : cases) {
        Run(c.setup);
        // The extra parentheses keep just pcall's status. The outer call must succeed, so a false
        // can come from the tested call alone.
        std::string chunk = std::string("return (pcall(function() return ") + c.call + " end))";
        ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
        EXPECT_FALSE(lua_toboolean(L, -1)) << c.call;
        lua_pop(L, 1);
    }
}

TEST_F(Serializer, NestingStopsAtTenLevelsOfTables)
{
    Run(R"(
        function Nest(levels) local t = {} for i = 2, levels do t = {t} end return t end
        function Depth(t) local d = 0 while type(t) == "table" do d = d + 1 t = t[1] end return d end
    )");
    // Nest(10) wraps the innermost table nine times, giving ten levels; with 30 the outer ten
    // survive.
    EXPECT_EQ(Eval("Depth(Unserialize(Serialize(Nest(10))))"), "10");
    EXPECT_EQ(Eval("Depth(Unserialize(Serialize(Nest(30))))"), "10");
    EXPECT_EQ(Eval("Depth(Unserialize(Serialize(5, {{1}, print})))"), "0");
    // The function inside the table makes the whole table unreadable, so the 5 before it is the
    // one value delivered.
    EXPECT_EQ(Eval("Count(Unserialize(Serialize(5, {{1}, print})))"), "1");
}

TEST_F(Serializer, MalformedMessagesDeliverOnlyTheValuesBeforeTheBadSpot)
{
    // Tables nested as values: {0 = {0 = ... {}}}.
    auto nested = [](int levels) {
        // nested(3) gives 0B 02 0B 02 0B 0C 0C 0C: each opening but the innermost is followed by
        // the key 0, whose value is the next table.
        std::string message;
        for (int i = 1; i < levels; ++i)
            message += "\x0B\x02";
        return message + "\x0B" + std::string(static_cast<size_t>(levels), '\x0C');
    };
    std::string deep = nested(KGE::kMaxUnserializeDepth + 1);
    std::string allowed = nested(KGE::kMaxUnserializeDepth);
    struct Case {
        std::string message;
        int values;
    };
    // Values completed before the bad spot count, and a table counts once its end has been read.
    // So 0B 0C 0C gives 1, the empty table, while 0B 03 81 gives 0.
    const Case cases[] = {
        {FromHex("03"), 0},                // field cut short
        {FromHex("02 FF"), 1},             // unknown tag
        {FromHex("02 18 02"), 1},          // first unused tag
        {FromHex("02 63"), 1},             // before the dictionary
        {FromHex("02 6B"), 1},             // after the dictionary
        {FromHex("07 05 41 42"), 0},       // string runs past the end
        {FromHex("09 FF FF FF FF 41"), 0}, // huge declared length
        {FromHex("0C"), 0},                // end of a table outside one
        {FromHex("00 02"), 0},             // unsupported value
        {FromHex("0B"), 0},                // table start at the end
        {FromHex("0B 03 81"), 0},          // table without its end
        {FromHex("0B 0C 0C"), 1},          // end where a value is expected
        {FromHex("0B 0C 02"), 2},
        {FromHex("0B 01 02 0C"), 0},          // nil key
        {FromHex("0B 03 81 00 0C"), 0},       // unsupported value inside
        {FromHex("0B 03 81 0C"), 0},          // end where a table's value is expected
        {FromHex("0D 01 80 02"), 0},          // point cut short
        {FromHex("16 03 00 00 80 70 11"), 0}, // handle cut short
        {deep, 0},                            // nested past the bound
        {allowed, 1},
    };
    for (const Case& c : cases) {
        SetGlobalBytes("message", c.message);
        EXPECT_EQ(Eval("Count(Unserialize(message))"), std::to_string(c.values)) << Hex(c.message);
    }
    // A bad message from a peer is logged with the caller's position, without the script-error
    // dialog that developer mode shows for the game's own errors.
    testsupport::LogCapture log("unserialize-report");
    // The flag is global and must be cleared again below; EXPECT checks in between let the test go
    // on to that line after a failure.
    KGE::g_bDeveloper = true;
    EXPECT_EQ(Eval("Unserialize('\\2\\255')"), "0");
    KGE::g_bDeveloper = false;
    // The position counts from zero: byte 0 is the valid 02, byte 1 the unknown tag.
    EXPECT_NE(ConsoleText().find("no valid value at byte 1 of a 2-byte message"), std::string::npos) << ConsoleText();
    EXPECT_EQ(log.Text().find("Message box"), std::string::npos) << log.Text();
}

// Tables are read in two ways: small ones (up to 32 pairs) are made once all their pairs are read,
// larger ones grow as they are read. Both must give every pair back, and a bad spot inside either
// must leave nothing behind.
TEST_F(Serializer, TablesOfEverySizeComeBackWhole)
{
    Run(R"(
        function Make(n)
            local t = {nested = {n, "x"}}
            for i = 1, n do t[i] = i * 3 end
            for i = 1, n do t["k" .. i] = i % 2 == 0 end
            t[n + 5] = "gap"
            return t
        end
    )");
    // Make(n) holds 2n + 2 pairs: n numbers, n names, the nested table and the gap. So 15 gives
    // exactly 32, the largest small table, and 16 gives 34, which takes the growing path.
    for (int n : {0, 1, 14, 15, 16, 31, 32, 33, 100, 5000}) {
        const std::string make = "Make(" + std::to_string(n) + ")";
        EXPECT_EQ(Eval(("Same(" + make + ", Unserialize(Serialize(" + make + ")))").c_str()), "true") << n;
    }
    // A pair whose value reads back as nil stores nothing, in a small table and in a large one.
    std::string pairs;
    // Forty pairs with the keys 1 to 40 (81 to A8 hex) and the value 1, enough to pass the limit
    // of 32.
    for (int i = 0; i < 40; ++i)
        pairs += "\x03" + std::string(1, static_cast<char>(0x81 + i)) + "\x03\x81";
    SetGlobalBytes("small", FromHex("0B 07 01 61 01 03 81 03 85 0C"));
    SetGlobalBytes("large", "\x0B" + pairs + FromHex("07 01 61 01 0C"));
    EXPECT_EQ(Eval("(function(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end)(Unserialize(small))"),
              "1");
    EXPECT_EQ(Eval("(function(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n .. ' ' .. tostring(t.a) "
                   "end)(Unserialize(large))"),
              "40 nil");
    // A bad spot after many pairs, and inside a nested table, fails the whole value.
    for (const std::string& bad :
         {"\x0B" + pairs + FromHex("FF"), "\x0B" + pairs + FromHex("03 81 0B") + pairs + FromHex("00 0C 0C")}) {
        // The leading 02 is a good value 0, so a count of 1 means that it arrived and the damaged
        // table did not.
        SetGlobalBytes("message", "\x02" + bad);
        EXPECT_EQ(Eval("Count(Unserialize(message))"), "1") << Hex(bad);
    }
    // Keys, values or half-built tables left by a failed read would show up here.
    EXPECT_EQ(lua_gettop(L), 0);
}

// A table's parts are read directly while it is written; a "class" read that grows the table being
// written (moving its parts) must leave the writer reading inside them.
TEST_F(Serializer, ATableGrownWhileBeingWrittenIsReadSafely)
{
    // The children are empty, so reading their class calls __index, which adds 300 keys to the
    // parent while the parent is being walked. The function returns nothing, so each child still
    // counts as a plain table.
    Run(R"(
        parent = {}
        local grow = {__index = function(_, key)
            if key == "class" then for j = 1, 300 do parent["x" .. j] = j end end
        end}
        for i = 1, 20 do parent[i] = setmetatable({}, grow) end
        message = Serialize(parent)
    )");
    // Just the types are checked, because which of the added keys get into the message depends on
    // how the table was rearranged.
    EXPECT_EQ(Eval("type(message)"), "string");
    EXPECT_EQ(Eval("type(Unserialize(message))"), "table");
}

TEST_F(Serializer, CleanEndOfAMessageIsNoError)
{
    Run("Unserialize(Serialize(1, 'two', {3}))");
    // Running out of bytes between two values is the normal end and must not be reported as a bad
    // spot.
    EXPECT_EQ(ConsoleText(), "");
}

TEST_F(Serializer, MutatedMessagesNeverBreakTheReader)
{
    // The message mixes short and long forms of points, strings and objects with nested tables, so
    // edits can hit many different fields.
    std::string base = Message("'Tick', -70000, 'text', point(1, 2, 3), point(70000, 1), {a = {1, 2, {}}, [3] = true}, "
                               "NewUnit{SyncHandle = 5}, NewUnit{NetHandle = 7, Authority = 3}, string.rep('q', 300)");
    ASSERT_FALSE(base.empty());
    // A fixed seed makes every run produce the same edits, so a crash can be repeated.
    std::mt19937 random(20261212);
    int top = lua_gettop(L);
    for (int round = 0; round < 10000; ++round) {
        std::string message = base;
        int edits = 1 + static_cast<int>(random() % 4);
        // Erasing can empty the message, and the next edit would then take a remainder by zero.
        for (int e = 0; e < edits && !message.empty(); ++e) {
            size_t at = random() % message.size();
            switch (random() % 3) {
            case 0: message[at] = static_cast<char>(random()); break;
            // The count may run past the end; erase stops at the last byte.
            case 1: message.erase(at, 1 + random() % 8); break;
            default: message.insert(at, 1, static_cast<char>(random())); break;
            }
        }
        lua_getglobal(L, "Unserialize");
        lua_pushlstring(L, message.data(), message.size());
        // A resolved handle may be missing from the callbacks' tables: that is a script error, not a fault.
        lua_pcall(L, 1, LUA_MULTRET, 0);
        // LUA_MULTRET leaves a varying number of results, or one error message, so the stack is
        // cut back after each round.
        lua_settop(L, top);
    }
    // There is no result to compare: reaching this line without a crash is the test.
    SUCCEED();
}

TEST_F(Serializer, SerTestCallsTheHandleResolver)
{
    Run("Network.HandleResolve = function(a, b) return a * 10 + b end");
    EXPECT_EQ(Eval("table.concat({SerTest()}, ',')"), "6789,s1234");
}

TEST_F(Serializer, HashesFollowTheRotatingXor)
{
    struct Case {
        const char* expression;
        const char* value;
    };
    // Arguments are combined by rotating the hash one bit left and xoring in the next: for (1, 2),
    // 1 becomes 2 and 2 xor 2 is 0. The last case shows the top bit wrapping round to 1. In 'ab',
    // 97 xor 98 shifted once (196) is 165, and the byte 255 counts as -1. A point gives 3 xor 5 =
    // 6 whatever its height, and a table counts by its SyncHandle, or as 0 without one.
    const Case cases[] = {
        {"HashString('')", "0"},
        {"HashString('a')", "97"},
        {"HashString('ab')", "165"},
        {"HashString('\\255')", "-1"},
        {"HashString(12) == HashString('12')", "true"},
        {"HashString({})", "0"},
        {"CalculateHash()", "0"},
        {"CalculateHash(nil)", "101"},
        {"CalculateHash(true)", "10"},
        {"CalculateHash(false)", "1"},
        {"CalculateHash(1, 2)", "0"},
        {"CalculateHash('ab') == HashString('ab')", "true"},
        {"CalculateHash(1, 'a')", "101"},
        {"CalculateHash(point(3, 5, 100))", "6"},
        {"CalculateHash({SyncHandle = 9, other = 1})", "9"},
        {"CalculateHash({SyncHandle = '9'})", "9"},
        {"CalculateHash({other = 1}, print)", "0"},
        {"CalculateHash(-2147483647 - 1, 0)", "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
}

TEST_F(Serializer, CompressedContainerRoundTripsAndRefusesBadInput)
{
    // A container starts with the eight characters TSCLGL-J and the unpacked length in four bytes,
    // low byte first; the packed data begins at byte 13.
    EXPECT_EQ(Hex(Raw("Compress('abc')").substr(0, 12)), "54 53 43 4C 47 4C 2D 4A 03 00 00 00");
    // The texts range from empty through very repetitive to noise that hardly compresses. The
    // noise comes from a fixed recurrence, so it is the same in every run.
    Run(R"(
        noise = {} local x = 7 for i = 1, 5000 do x = (x * 75 + 74) % 65537 noise[i] = string.char(x % 256) end
        noise = table.concat(noise)
        texts = {"", "abc", string.rep("compress me ", 1000), noise}
        ok = true
        for _, text in ipairs(texts) do
            local packed = Compress(text)
            ok = ok and IsCompressed(packed) == true and Decompress(packed) == text
        end
    )");
    EXPECT_EQ(Eval("ok"), "true");
    EXPECT_EQ(Eval("Decompress(Compress(1234))"), "1234");
    // For plain text IsCompressed returns no value at all, not false.
    EXPECT_EQ(Eval("Count(IsCompressed('abc'))"), "0");
    EXPECT_EQ(Eval("Count(IsCompressed('TSCLGL-J'))"), "1");
    // The tag alone satisfies IsCompressed, but there is no length to read, so Decompress returns
    // nothing, and does so without a console message.
    EXPECT_EQ(Eval("Count(Decompress('TSCLGL-J'))"), "0");
    EXPECT_EQ(Eval("Count(Decompress(5))"), "0");
    EXPECT_EQ(ConsoleText(), "");

    struct Case {
        const char* expression;
        const char* report;
    };
    // In order: packed data cut short, a declared length of 3 for six characters, data that is no
    // packed stream, and a declared length of FFFFFFFF hex, which is refused for its size.
    const Case cases[] = {
        {"local p = Compress(string.rep('a', 100)) return p:sub(1, #p - 3)", "corrupt"},
        {"local p = Compress('abcdef') return p:sub(1, 8) .. '\\3\\0\\0\\0' .. p:sub(13)", "corrupt"},
        {"local p = Compress('abc') return p:sub(1, 12) .. 'junk'", "corrupt"},
        {"return 'TSCLGL-J\\255\\255\\255\\255' .. string.rep('x', 20)", "above the limit"},
    };
    // Containers come from peers: a bad one is logged, without the script-error dialog that
    // developer mode shows for the game's own errors.
    testsupport::LogCapture log("decompress-report");
    KGE::g_bDeveloper = true;
    for (const Case& c : cases) {
        Run((std::string("container = (function() ") + c.expression + " end)()").c_str());
        // Clearing the captured lines keeps a report from an earlier case from satisfying this
        // one.
        Run("consoleLines = {}");
        EXPECT_EQ(Eval("Count(Decompress(container))"), "0") << c.expression;
        EXPECT_NE(ConsoleText().find(c.report), std::string::npos) << c.expression << ": " << ConsoleText();
    }
    KGE::g_bDeveloper = false;
    EXPECT_EQ(log.Text().find("Message box"), std::string::npos) << log.Text();
}

TEST(SerializerFields, BiasedIntegersRoundTripAtTheirWidthLimits)
{
    struct Case {
        int n;
        int32_t value;
    };
    // An n-byte field holds -2^(8n-1) to 2^(8n-1) - 1. With one byte, -128 is stored as 0 and 127
    // as 255. The -1 in four bytes checks a value away from the limits.
    const Case cases[] = {{1, -128},    {1, 127},       {2, -32768},    {2, 32767}, {3, -8388608},
                          {3, 8388607}, {4, INT32_MIN}, {4, INT32_MAX}, {4, -1}};
    for (const Case& c : cases) {
        std::string buffer;
        KGE::WriteBiasedInt(c.value, buffer, c.n);
        ASSERT_EQ(buffer.size(), static_cast<size_t>(c.n));
        EXPECT_EQ(KGE::ReadBiasedInt(reinterpret_cast<const uint8_t*>(buffer.data()), c.n), c.value) << c.n;
    }
}

} // namespace

#include <string>

#include "ScriptStateFixture.h"

extern "C" void luaInt_AllowBinaryChunks(int allowed);

namespace {

using ScriptArithmetic = ScriptStateTest;

TEST_F(ScriptArithmetic, EdgeCasesOfTheCaseTable)
{
    std::string path = Fixture("arith.lua");
    ASSERT_EQ(luaL_loadfile(L, path.c_str()), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    ASSERT_TRUE(lua_istable(L, -1));
    int failures = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= failures; ++i) {
        lua_rawgeti(L, -1, i);
        ADD_FAILURE() << lua_tostring(L, -1);
        lua_pop(L, 1);
    }
}

struct EvalCase {
    const char* expression;
    const char* expected;
};

// The integer conversions of string.format see the 32-bit number, not a wider integer.
TEST_F(ScriptArithmetic, FormatsIntegersAtTheirOwnWidth)
{
    const EvalCase cases[] = {
        {"string.format('%x', -1)", "ffffffff"},
        {"string.format('%X', -2147483647 - 1)", "80000000"},
        {"string.format('%u', -8)", "4294967288"},
        {"string.format('%o', -1)", "37777777777"},
        {"string.format('%d|%i', -2147483647 - 1, -1)", "-2147483648|-1"},
        {"string.format('%08.3x|%-5d|%+d|%#o', 255, 42, 7, 8)", "     0ff|42   |+7|010"},
        {"string.format('%c%c', 72, 105)", "Hi"},
    };
    for (const EvalCase& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

// tonumber with a base other than 10 reads through the same 32-bit conversion as hexadecimal
// numerals: a value beyond 32 bits is clamped to all ones (-1), and a minus sign negates the
// magnitude modulo 2^32.
TEST_F(ScriptArithmetic, TonumberWithABaseClampsTo32Bits)
{
    const EvalCase cases[] = {
        {"tonumber('100000000', 16)", "-1"},
        {"tonumber('zzzzzzz', 36)", "-1"},
        {"tonumber('100000000000000000000000000000000', 2)", "-1"},
        {"tonumber('99999999999', 10)", "2147483647"}, // base 10 is the decimal rule
        {"tonumber('-100000000', 16)", "-1"},
        {"tonumber('ffffffff', 16)", "-1"},
        {"tonumber('7fffffff', 16)", "2147483647"},
        {"tonumber('80000000', 16)", "-2147483648"},
        {"tonumber('-ff', 16)", "-255"},
        {"tonumber('-ffffffff', 16)", "1"},
        {"tonumber('  z  ', 36)", "35"},
        {"tonumber('12', 2)", "nil"},
        {"tonumber('0x100000000') == tonumber('100000000', 16)", "true"},
    };
    for (const EvalCase& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

// A numeric for loop stops at its limit whatever its start, limit and step: no index is formed by
// wrapping past the 32-bit range. Each loop gives up after 11 passes, so that one that would run for
// ever shows as 11 passes; a step of 0 runs for ever exactly where it does with Lua 5.1's numbers.
TEST_F(ScriptArithmetic, NumericForStopsAtItsLimit)
{
    Run("function Passes(a, b, c) local n, first, last = 0 "
        "for i = a, b, c do n = n + 1 first = first or i last = i if n == 11 then break end end "
        "return n .. ' ' .. tostring(first) .. ' ' .. tostring(last) end");
    const EvalCase cases[] = {
        {"Passes(1, 3, 1)", "3 1 3"},
        {"Passes(3, 1, -1)", "3 3 1"},
        {"Passes(1, 0, 1)", "0 nil nil"},
        {"Passes(0, 1, -1)", "0 nil nil"},
        {"Passes('1', '3', '1')", "3 1 3"},
        {"Passes(2147483646, 2147483647, 1)", "2 2147483646 2147483647"},
        {"Passes(2147483647, 2147483647, 1)", "1 2147483647 2147483647"},
        {"Passes(2147483647, 2147483647, 2147483647)", "1 2147483647 2147483647"},
        {"Passes(0, 2147483647, 1073741824)", "2 0 1073741824"},
        {"Passes(-2147483647, -2147483647 - 1, -1)", "2 -2147483647 -2147483648"},
        {"Passes(-2147483647 - 1, -2147483647 - 1, -1)", "1 -2147483648 -2147483648"},
        {"Passes(-2147483647 - 1, -2147483647 - 1, 1)", "1 -2147483648 -2147483648"},
        {"Passes(-2147483647 - 1, -2147483647, -1)", "0 nil nil"},
        {"Passes(2147483647, -2147483647 - 1, -2147483647 - 1)", "2 2147483647 -1"},
        {"Passes(-2147483647 - 1, 2147483647, 2147483647)", "3 -2147483648 2147483646"},
        {"Passes(-5, 2147483647, 2147483647)", "2 -5 2147483642"},
        {"Passes(1, 10, 0)", "0 nil nil"},
        {"Passes(10, 1, 0)", "11 10 10"},
        {"Passes(5, 5, 0)", "11 5 5"},
    };
    for (const EvalCase& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

int CollectBytes(lua_State*, const void* bytes, size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
    return 0;
}

TEST_F(ScriptArithmetic, ChunkHeaderDeclaresFourByteTypesAndIntegralNumbers)
{
    ASSERT_EQ(luaL_loadstring(L, "local a = 5 return a * 3, 'text'"), 0);
    std::string chunk;
    ASSERT_EQ(lua_dump(L, CollectBytes, &chunk), 0);
    lua_pop(L, 1);
    const std::string header("\x1bLua\x51\x00\x01\x04\x04\x04\x04\x01", 12);
    ASSERT_GE(chunk.size(), header.size());
    EXPECT_EQ(chunk.substr(0, 12), header);

    // Refused unless the engine allows binary chunks (the boot packs).
    EXPECT_NE(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=chunk"), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("binary chunks are not accepted"), std::string::npos);
    lua_pop(L, 1);

    luaInt_AllowBinaryChunks(1);
    ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=chunk"), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 2, 0), 0);
    EXPECT_EQ(lua_tointeger(L, -2), 15);
    EXPECT_STREQ(lua_tostring(L, -1), "text");
    lua_pop(L, 2);

    std::string otherNumbers = chunk;
    otherNumbers[10] = 8; // a chunk compiled for 8-byte numbers
    EXPECT_NE(luaL_loadbuffer(L, otherNumbers.data(), otherNumbers.size(), "=chunk"), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("bad header"), std::string::npos);
    lua_pop(L, 1);

    std::string cut = chunk.substr(0, chunk.size() / 2);
    EXPECT_NE(luaL_loadbuffer(L, cut.data(), cut.size(), "=chunk"), 0);
    lua_pop(L, 1);
    luaInt_AllowBinaryChunks(0);
}

} // namespace

/*
 * Checks the enumerators that walk a Lua table named by a dotted path. Creating one returns null
 * on success or an error text, and places it on its first entry; HasEntry and Next then drive the
 * loop. The tables it has reached stay on the Lua stack until the last reference is dropped, so
 * enumerators must be released in reverse order, and the tests compare the stack height
 * afterwards.
 */
#include "KGE/lua/luaTableEnum.h"
#include "ScriptStateFixture.h"

namespace {

using TableEnumerators = ScriptStateTest;

TEST_F(TableEnumerators, ValueEnumSkipsOtherKinds)
{
    Run("settings = {values = {1, {}, 'a', true}}");
    KSL::RCPtr<KGE::CValueEnum> values;
    ASSERT_EQ(KGE::CreateValueEnum(values, "settings.%s", "values"), nullptr);
    std::string keys;
    for (; values->HasEntry(); values->Next())
        keys += values->GetKey() + ";";
    // The nested table at 2 and the boolean at 4 are passed over; the number and the string
    // remain.
    EXPECT_EQ(keys, "1;3;");
    values = nullptr;
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(TableEnumerators, PathsWithNumberSegmentsAndNesting)
{
    Run("a = {[2] = {b = {first = {x = '0x10', y = 12, z = 'abc'}}}}");
    KSL::RCPtr<KGE::CTableEnum> tables;
    // The segment "2" has to find the numeric key 2, as the table has no string key "2".
    ASSERT_EQ(KGE::CreateTableEnum(tables, "a.2.b"), nullptr);
    ASSERT_TRUE(tables->HasEntry());
    EXPECT_EQ(tables->GetKey(), "first");
    {
        KSL::RCPtr<KGE::CValueEnum> values;
        // Enumerates the table that the outer enumerator has just put on top of the stack. The
        // inner scope ends before the outer Next, so that the stack is back to what the outer one
        // expects.
        ASSERT_EQ(KGE::CreateValueEnumAt(values), nullptr);
        // Lua does not fix the order of string keys, so the results are collected by name.
        std::map<std::string, std::pair<int32_t, bool>> read;
        for (; values->HasEntry(); values->Next()) {
            int32_t value = 0;
            bool ok = values->GetValueInt(value, lua_gettop(L)) == nullptr;
            read[values->GetKey()] = {value, ok};
        }
        // The string '0x10' converts to 16, while 'abc' fails and leaves the value at 0.
        EXPECT_EQ(read["x"], std::make_pair(16, true));
        EXPECT_EQ(read["y"], std::make_pair(12, true));
        EXPECT_EQ(read["z"], std::make_pair(0, false));
    }
    EXPECT_FALSE(tables->Next());
    tables = nullptr;
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(TableEnumerators, MissingPathsFailAndRestoreTheStack)
{
    Run("empty = {} notATable = 5");
    // This value must survive, which shows that failures remove just what they pushed.
    lua_pushinteger(L, 1);
    KSL::RCPtr<KGE::CTableEnum> tables;
    EXPECT_EQ(KGE::CreateTableEnum(tables, "missing.part"), std::string(KGE::kLuaTableReaderError));
    EXPECT_EQ(KGE::CreateTableEnum(tables, "notATable"), std::string(KGE::kLuaTableReaderError));
    EXPECT_EQ(tables.Get(), nullptr);
    EXPECT_EQ(lua_gettop(L), 1);
    // An empty table is no error; it simply has no entry.
    ASSERT_EQ(KGE::CreateTableEnum(tables, "empty"), nullptr);
    EXPECT_FALSE(tables->HasEntry());
    tables = nullptr;
    EXPECT_EQ(lua_gettop(L), 1);
}

// A path may have as many segments as its 255 characters hold: each segment's table stays on the
// stack while the enumerator lives.
TEST_F(TableEnumerators, LongPathsAreWalkedWhole)
{
    Run("t = {} local at = t for i = 1, 127 do at.t = {} at = at.t end at.last = 1");
    std::string path = "t";
    for (int i = 0; i < 127; ++i)
        path += ".t";
    // One letter and 127 times ".t" make 1 + 254 = 255 characters and 128 segments, far more stack
    // slots than the 20 Lua guarantees without a check.
    ASSERT_EQ(path.size(), 255u);
    KSL::RCPtr<KGE::CValueEnum> values;
    ASSERT_EQ(KGE::CreateValueEnum(values, "%s", path.c_str()), nullptr);
    ASSERT_TRUE(values->HasEntry());
    EXPECT_EQ(values->GetKey(), "last");
    values = nullptr;
    EXPECT_EQ(lua_gettop(L), 0);
    // Two more characters exceed that length and also name a table that does not exist; the
    // failure must still clear the stack.
    EXPECT_EQ(KGE::CreateValueEnum(values, "%s.t", path.c_str()), std::string(KGE::kLuaTableReaderError));
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace

#pragma once
// Object script functions called through the real script machine: every class of the small world
// gets script tables whose methods come from g_CObjectFuncs, objects are put into globals by name,
// and calls are compared with the text of their results.
#include "WorldFixture.h"

#include "KGE/obj/entities/luaEntityExports.h"

#include <initializer_list>
#include <utility>

namespace objtest {

inline const char kScriptTables[] = R"(
  local objects = debug.getregistry().__cobjectToCObject
  for _, name in ipairs{"Soldier", "Tower", "Scripted"} do
    local class = g_Classes[name]
    setmetatable(class, {__index = g_CObjectFuncs})
    class.new = g_Classes.Scripted.new
    class.delete = g_Classes.Scripted.delete
  end
  function Results(...)
    local texts = {}
    for i = 1, select("#", ...) do texts[i] = tostring((select(i, ...))) end
    return table.concat(texts, ", ")
  end
)";

class ObjectScriptTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        KGE::LuaRegisterEntityExports(L);
        Run(kScriptTables);
    }

    // Places an object and names its table in a global.
    KGE::GameObject* Named(const char* name, const char* className, const KSL::Point& position)
    {
        KGE::GameObject* object = Place(className, position);
        EXPECT_NE(object, nullptr);
        KGE::PushLuaTable(object);
        lua_setglobal(L, name);
        lua_settop(L, 0);
        return object;
    }

    // The results of an expression as text, joined by ", " ("" for none).
    std::string Call(const std::string& expression)
    {
        const std::string chunk = "return Results(" + expression + ")";
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_settop(L, 0);
            return "raised: " + error;
        }
        std::string text = lua_tostring(L, -1);
        lua_settop(L, 0);
        return text;
    }

    // Runs each call and compares the text of its results.
    void ExpectCalls(std::initializer_list<std::pair<const char*, const char*>> calls)
    {
        for (const auto& [call, expected] : calls)
            EXPECT_EQ(Call(call), expected) << call;
    }
};

} // namespace objtest

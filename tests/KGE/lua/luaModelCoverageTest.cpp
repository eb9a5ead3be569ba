// The exact model judges the script state's geometry, point, box, intersection and maths exports.
// Their names come from the state itself, as the registrations leave it, so that a new export is
// judged over random rows or this test names it.
#include "ScriptModelFixture.h"

#include <map>
#include <regex>

namespace {

// How a call of each operator reads in a judge's callee.
const std::map<std::string, std::string> kOperators = {
    {"__add", "p + q"}, {"__sub", "p - q"}, {"__mul", "n * p"}, {"__div", "p / n"},
    {"__mod", "p % n"}, {"__unm", "-p"},    {"__eq", " == "},   {"__tostring", "tostring("},
};

class ModelCoverage : public ScriptModelTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        m_exports = RegisteredFunctions(L, [this] { RegisterExports(); });
        // The point's and the box's methods and operators.
        for (const char* value : {"point(0, 0)", "box(0, 0, 1, 1)"}) {
            lua_getglobal(L, "getmetatable");
            ASSERT_EQ(luaL_loadstring(L, (std::string("return ") + value).c_str()), 0);
            ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
            ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
            for (const std::string& name : FunctionsOf(L, lua_gettop(L)))
                m_methods.insert(name);
            lua_pop(L, 1);
        }
    }

    // A judged call names the export: a global as a call or the whole callee, a method as a method
    // call, an operator in its expression.
    static bool Judged(const std::string& name, bool method)
    {
        const auto op = kOperators.find(name);
        const std::regex call(":" + name + "\\(");
        for (const std::string& callee : RandomlyJudgedCalls())
            if (op != kOperators.end() ? callee.find(op->second) != std::string::npos
                : method               ? std::regex_search(callee, call)
                                       : CallsGlobal(callee, name))
                return true;
        return false;
    }

    std::set<std::string> m_exports;
    std::set<std::string> m_methods;
};

TEST_F(ModelCoverage, EveryExportIsJudgedOverRandomRows)
{
    ASSERT_FALSE(m_exports.empty());
    ASSERT_FALSE(m_methods.empty());
    for (const ModelJudgeEntry& judge : ModelJudges()) {
        SCOPED_TRACE(judge.name);
        judge.run(*this);
    }
    for (const std::string& name : m_exports)
        EXPECT_TRUE(Judged(name, false)) << name << " has no random rows in the exact model";
    for (const std::string& name : m_methods)
        EXPECT_TRUE(Judged(name, true)) << name << " has no random rows in the exact model";
}

} // namespace

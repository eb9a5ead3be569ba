// Engine values are known by the tag their blocks carry, never by their metatable: a developer's
// script that gives a point (or a proxy) the metatable of another engine type gets a script error
// from every method and nothing from the collector.
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/lua/luaBase.h"
#include "KGE/map/collision/luaBounceController.h"
#include "KGE/map/grids/luaGrid.h"

namespace {

class ForgedUserdataTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        KGE::RegisterGridLua(L);
        KGE::RegisterBounceControllerLua(L);
        KGE::g_bDeveloper = true;
    }
    void TearDown() override
    {
        KGE::g_bDeveloper = false;
        ObjectScriptTest::TearDown();
    }
};

TEST_F(ForgedUserdataTest, AValueGivenAnotherTypesMetatableIsNotOfThatType)
{
    struct Case {
        const char* metatable;
        const char* use;
        const char* error;
    } cases[] = {
        {"debug.getregistry()['KGE.grid']", "v:size()", "'grid' expected"},
        {"GetBounceControllerMeta()", "v:Simulate()", "'BounceController' expected"},
        {"debug.getregistry().TFileHandle", "v:read('*l')", "bad file"},
        {"debug.getregistry().TFileHandle", "for l in v:lines() do end", "bad file"},
    };
    for (const Case& c : cases)
        for (const char* value : {"point(0x41414141, 0x41414141, 0)", "newproxy(false)"}) {
            SCOPED_TRACE(std::string(c.use) + " on " + value);
            const std::string script = std::string("local v = ") + value + " debug.setmetatable(v, " + c.metatable +
                                       ") " + c.use;
            EXPECT_NE(Call("pcall(function() " + script + " end)").find(c.error), std::string::npos);
            // Dropped and collected, the forged value frees nothing of the type it pretends to be.
            Run(("local v = " + std::string(value) + " debug.setmetatable(v, " + c.metatable + ") v = nil").c_str());
            Run("collectgarbage() collectgarbage()");
        }
    // The real values still work, and one type's collector passed another type's value does nothing.
    ExpectCalls({
        {"grid(4, 1):size()", "4"},
        {"pcall(debug.getregistry()['KGE.grid'].__gc, point(1, 2, 3))", "true"},
        {"pcall(GetBounceControllerMeta().__gc, grid(4, 1))", "true"},
        // A point stays a point whatever its metatable.
        {"(function() local p = point(1, 2, 3) debug.setmetatable(p, {}) return IsPoint(p) end)()", "true"},
    });
}

} // namespace

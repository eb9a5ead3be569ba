/*
 * Looks up renderer variables by their script names and checks their defaults, their change flags
 * and the limits on their values. Values are set through ScriptValues, then read back from the
 * variable objects or through its Lua state. The variables themselves are globals, not part of a
 * test's own state.
 */
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krVarChanges.h"
#include "KR/support/KrVars.h"

#include <gtest/gtest.h>

TEST(RendererVariables, RegisteredByNameWithTheirDefaults)
{
    krtest::ScriptValues vars;
    lua_State* L = vars.State();
    struct Case {
        const char* name;
        const char* type;
        const char* value;
    } cases[] = {
        {"kr.MinimapSkyColor", "int", "8355711"},  {"kr.SunColor", "int", "-16777216"},
        {"kr.ZPassThreshold", "float", "0.50000"}, {"kr.WaterFilename", "str", "Textures/Water/Waves/water_00"},
        {"config.IsFullscreen", "bool", "false"},  {"kr.PostProcSubdivison", "int", "1"},
        {"DTM.forced_dxt3_4", "int", "0"},         {"kr.ResumeFailedRender", "int", "1"},
    };
    for (const Case& c : cases) {
        KGE::LuaVar* variable = KGE::LuaVar::Find(c.name);
        ASSERT_NE(variable, nullptr) << c.name;
        EXPECT_STREQ(variable->TypeName(), c.type) << c.name;
        KGE::Push(L, *variable);
        // lua_tostring gives null for a boolean, and a std::string cannot be built from null, so
        // booleans are spelt out here. The text is copied before the pop, since Lua may free a
        // string that has left the stack.
        const std::string value =
            lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : lua_tostring(L, -1);
        lua_pop(L, 1);
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST(RendererVariables, SettingTheSameValueRaisesNoChange)
{
    krtest::ScriptValues vars;
    vars.Set(KR::cv::kr_RenderPath, "GPU_DX81");
    // Taking the change also clears it. Otherwise the flag from the first set would still be up at
    // the check after the second.
    EXPECT_TRUE(KR::TakeVarChanged(KR::cv::kr_RenderPath));
    vars.Set(KR::cv::kr_RenderPath, "GPU_DX81");
    EXPECT_FALSE(KR::TakeVarChanged(KR::cv::kr_RenderPath));
    vars.Set(KR::cv::kr_RenderPath, "");
    EXPECT_TRUE(KR::TakeVarChanged(KR::cv::kr_RenderPath));
}

// The water's target sizes are percent of the main target: a value from outside is held to what the
// renderer can make before any reader sees it.
TEST(RendererVariables, WaterTargetSizesAreHeldToOneToAHundredPercent)
{
    krtest::ScriptValues vars;
    // The lowest int is written as a subtraction because 2147483648 does not fit an int, so
    // putting a minus in front of it would not give an int constant.
    const struct {
        int given, stored;
    } cases[] = {{100000, 100}, {-50, 1}, {0, 1}, {2147483647, 100}, {-2147483647 - 1, 1}, {75, 75}};
    for (KGE::LuaInt* setting : {&KR::cv::kr_ReflectionRenderTargetSize, &KR::cv::kr_RefractionRenderTargetSize}) {
        const int32_t initial = setting->GetValue();
        for (const auto& c : cases) {
            vars.Set(*setting, c.given);
            EXPECT_EQ(setting->GetValue(), c.stored) << setting->GetName() << " = " << c.given;
        }
        // The settings are globals, so the starting value is put back for whatever runs next.
        vars.Set(*setting, initial);
    }
}

#include "KSL/settings/crConfigVar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_changed;
void RecordChange(KGE::LuaVar* variable)
{
    g_changed.push_back(variable->GetName());
}

// Static like every variable of the engine: registered before main.
KGE::LuaInt g_int("settings.Int", RecordChange, 5);
KGE::LuaBool g_bool("settings.Bool", RecordChange, true);
KGE::LuaFloat g_float("settings.Float", RecordChange, 0.5f);
KGE::LuaStr g_str("settings.Str", RecordChange, "text");
KGE::LuaInt g_other("other.Int", nullptr, 1);

class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_changed.clear();
        for (KGE::LuaVar* variable : {static_cast<KGE::LuaVar*>(&g_int), static_cast<KGE::LuaVar*>(&g_bool),
                                      static_cast<KGE::LuaVar*>(&g_float), static_cast<KGE::LuaVar*>(&g_str)})
            variable->ClearTouched();
    }
};

TEST_F(Settings, StaticVariablesAreFoundByNameWithKindAndDefault)
{
    EXPECT_EQ(KGE::LuaVar::Find("settings.Int"), &g_int);
    EXPECT_EQ(KGE::LuaVar::Find("settings.Str"), &g_str);
    EXPECT_EQ(KGE::LuaVar::Find("settings.int"), nullptr); // names match exactly
    EXPECT_EQ(KGE::LuaVar::Find("settings."), nullptr);
    EXPECT_STREQ(g_int.TypeName(), "int");
    EXPECT_STREQ(g_bool.TypeName(), "bool");
    EXPECT_STREQ(g_float.TypeName(), "float");
    EXPECT_STREQ(g_str.TypeName(), "str");
    EXPECT_FALSE(g_int.IsTouched());
}

// A new value marks the variable and runs its callback once; the current value does neither.
TEST_F(Settings, OnlyADifferentValueIsAChange)
{
    g_int.SetValue(5);
    g_bool.SetValue(true);
    g_float.SetValue(0.5f);
    g_str.Assign("text");
    EXPECT_TRUE(g_changed.empty());
    EXPECT_FALSE(g_int.IsTouched() || g_bool.IsTouched() || g_float.IsTouched() || g_str.IsTouched());

    g_int.SetValue(-7);
    g_bool.SetValue(false);
    g_float.SetValue(2.25f);
    g_str.Assign("other");
    EXPECT_EQ(g_changed, (std::vector<std::string>{"settings.Int", "settings.Bool", "settings.Float", "settings.Str"}));
    EXPECT_TRUE(g_int.IsTouched() && g_bool.IsTouched() && g_float.IsTouched() && g_str.IsTouched());
    EXPECT_EQ(static_cast<int32_t>(g_int), -7);
    EXPECT_FALSE(g_bool);
    EXPECT_EQ(static_cast<float>(g_float), 2.25f);
    EXPECT_EQ(g_str.GetValue(), "other");

    // The reader that acted on the change clears the mark; the value stays.
    g_int.ClearTouched();
    g_int.SetValue(-7);
    EXPECT_FALSE(g_int.IsTouched());
    EXPECT_EQ(g_changed.size(), 4u);
}

TEST_F(Settings, TouchMarksAndCallsBackWithoutChangingTheValue)
{
    const int32_t before = g_int.GetValue();
    g_int.Touch();
    g_int.Touch();
    EXPECT_TRUE(g_int.IsTouched());
    EXPECT_EQ(g_changed, (std::vector<std::string>{"settings.Int", "settings.Int"}));
    EXPECT_EQ(g_int.GetValue(), before);
}

TEST_F(Settings, NaNAndTheInfinitiesAreRefused)
{
    const float before = g_float.GetValue();
    for (float value : {NAN, INFINITY, -INFINITY}) {
        EXPECT_FALSE(g_float.SetValue(value)) << value;
        EXPECT_EQ(g_float.GetValue(), before);
    }
    EXPECT_TRUE(g_changed.empty());
    EXPECT_FALSE(g_float.IsTouched());
}

// A value outside a declared range is refused and changes nothing; a clamping setting holds it to
// the nearer end and calls back once for the held value.
TEST_F(Settings, RangesRefuseOrHoldWhatLiesOutside)
{
    KGE::LuaInt refusing("settings.Refusing", RecordChange, 10, KGE::Within(1, 100));
    KGE::LuaInt clamping("settings.Clamping", RecordChange, 10, KGE::Clamped(1, 100));
    KGE::LuaFloat distance("settings.Distance", RecordChange, 5.0f, KGE::Within(0.0f, 1000.0f));
    struct Case {
        int32_t set;
        bool answer;
        int32_t refusingHolds, clampingHolds;
    } cases[] = {
        {100, true, 100, 100},      {1, true, 1, 1},      {0, false, 1, 1},   {INT32_MIN, false, 1, 1},
        {INT32_MAX, false, 1, 100}, {101, false, 1, 100}, {50, true, 50, 50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusing.SetValue(c.set), c.answer) << c.set;
        EXPECT_TRUE(clamping.SetValue(c.set)) << c.set;
        EXPECT_EQ(refusing.GetValue(), c.refusingHolds) << c.set;
        EXPECT_EQ(clamping.GetValue(), c.clampingHolds) << c.set;
    }
    g_changed.clear();
    EXPECT_TRUE(clamping.SetValue(7000));
    EXPECT_TRUE(clamping.SetValue(8000));
    EXPECT_EQ(g_changed, std::vector<std::string>{"settings.Clamping"});

    EXPECT_FALSE(distance.SetValue(-0.5f));
    EXPECT_FALSE(distance.SetValue(1000.5f));
    EXPECT_TRUE(distance.SetValue(1000.0f));
    EXPECT_EQ(distance.GetValue(), 1000.0f);

    // Engine code reads a setting as it stands; one that starts outside its range is named.
    EXPECT_TRUE(KGE::LuaVar::GetNamesOutOfRange().empty());
    KGE::LuaInt wrongDefault("settings.WrongDefault", nullptr, -1, KGE::kOnOff);
    EXPECT_EQ(KGE::LuaVar::GetNamesOutOfRange(), std::vector<std::string>{"settings.WrongDefault"});
}

TEST_F(Settings, PrefixWalkIsInNameOrderAndKeepsFullNames)
{
    std::vector<std::string> names;
    KGE::LuaVar::ForEachWithPrefix("settings.", [&](KGE::LuaVar& variable) { names.push_back(variable.GetName()); });
    EXPECT_EQ(names, (std::vector<std::string>{"settings.Bool", "settings.Float", "settings.Int", "settings.Str"}));

    int all = 0;
    bool sawOther = false;
    KGE::LuaVar::ForEachWithPrefix("", [&](KGE::LuaVar& variable) {
        ++all;
        sawOther |= &variable == &g_other;
    });
    EXPECT_EQ(all, 5);
    EXPECT_TRUE(sawOther);
}

// At shutdown the registry goes first; lookups then see a new, empty registry and the static
// variables destroyed afterwards leave it alone. Run apart, since it ends the process's registry.
TEST_F(Settings, ASecondRegistrationIsReportedAndTheFirstStaysFound)
{
    EXPECT_TRUE(KGE::LuaVar::GetDuplicateNames().empty());
    {
        KGE::LuaInt copy("settings.Int", nullptr, 9);
        EXPECT_EQ(KGE::LuaVar::GetDuplicateNames(), std::vector<std::string>{"settings.Int"});
        EXPECT_EQ(KGE::LuaVar::Find("settings.Int"), &g_int);
    }
    EXPECT_TRUE(KGE::LuaVar::GetDuplicateNames().empty());
    EXPECT_EQ(KGE::LuaVar::Find("settings.Int"), &g_int);
}

// A lower library reads a higher one's setting by name, and the owner's initial value without it.
TEST_F(Settings, ReadByNameFollowsTheRegisteredVariable)
{
    const KGE::LuaVarByName<KGE::LuaInt> owned("settings.Int", 77);
    const KGE::LuaVarByName<KGE::LuaInt> wrongKind("settings.Float", 77);
    const KGE::LuaVarByName<KGE::LuaFloat> missing("settings.Missing", 0.25f);
    g_int.SetValue(12);
    EXPECT_EQ(owned.GetValue(), 12);
    g_int.SetValue(5);
    EXPECT_EQ(int32_t(owned), 5);
    EXPECT_EQ(wrongKind.GetValue(), 77);
    EXPECT_EQ(missing.GetValue(), 0.25f);
}

TEST(SettingsShutdown, AfterDoneRegistryNothingIsFoundAndDestructionIsHarmless)
{
    EXPECT_EXIT(
        {
            auto dynamic = std::make_unique<KGE::LuaInt>("settings.Dynamic", nullptr, 3);
            KGE::LuaVar::DoneRegistry();
            const bool empty = KGE::LuaVar::Find("settings.Int") == nullptr;
            KGE::LuaVar::DoneRegistry();
            dynamic.reset();
            std::exit(empty ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

// The plug-in frame as a host meets it: entry points, class table, registration, dispatch and
// unloading, for both plug-ins.
#include "xtFixtures.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace xtratest;

namespace {

// One plug-in under test. The handlers are listed in selector order, starting at 1, and the tests
// compare both names and positions.
struct PluginCase {
    const char* path;
    const char* xtraName;
    std::vector<std::string> handlers;
};

class FrameTest : public testing::TestWithParam<PluginCase> {};

const PluginCase kPlugins[] = {
    {OSTREL_PATH, "Cabinets", {"InitContext", "EndContext", "ExtractAllFiles", "ExtractFile"}},
    {QUENDRA_PATH,
     "Quendrix",
     {"ZVOpenFileToChange", "ZVChangeValueInFile", "ZVCloseFile", "ZVDXVersion", "ZVDXVideoMemory", "ZVDXDeviceInfo",
      "ZVRunProgram", "ZVGetClusterSize", "ZVSetUserInTollan", "ZVGetUserInTollan", "ZVGetTollanBlockVersion",
      "ZVTest"}},
};

// Searching backwards from position 0 can match at the very start alone, so a result of 0 means
// that the table begins with the given text.
TEST_P(FrameTest, RegistersItsMethodTableInTheLegacyCodePage)
{
    auto plugin = LoadPlugin(GetParam().path);
    const std::string& raw = plugin->RawMethodTable();
    EXPECT_EQ(raw.rfind(std::string("xtra ") + GetParam().xtraName + "\nnew object me\n-- Template handlers --\n", 0),
              0u);
    EXPECT_EQ(raw.back(), '\n');
    // 0xC3 leads the UTF-8 form of the accented Latin letters from U+00C0 to U+00FF, so its
    // absence shows that such letters were not written as two bytes.
    EXPECT_EQ(raw.find('\xC3'), std::string::npos) << "the text is single-byte, not UTF-8";
    std::vector<std::string> names;
    for (const xtrahost::Method& method : plugin->Methods().methods) {
        names.push_back(method.name);
        // The name was added just before, so the first method is expected to have selector 1 and
        // the numbers must run on without gaps.
        EXPECT_EQ(method.selector, int(names.size()));
    }
    EXPECT_EQ(names, GetParam().handlers);
}

TEST_P(FrameTest, ClassTableListsTwoClassesWithOneInterfaceEach)
{
    auto plugin = LoadPlugin(GetParam().path);
    const std::vector<XtraClassInfo>& info = plugin->ClassInfo();
    // Stops the test here on a wrong count, since the checks below index up to row 3. Rows 1 and 3
    // must name the register and the script interface.
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info[0].kind, XTRA_INFO_CLASS);
    EXPECT_EQ(info[1].kind, XTRA_INFO_INTERFACE);
    EXPECT_EQ(std::memcmp(&info[1].interfaceId, &XTRA_IID_REGISTER, sizeof(XtraId)), 0);
    EXPECT_EQ(std::memcmp(&info[3].interfaceId, &XTRA_IID_SCRIPT, sizeof(XtraId)), 0);
}

TEST_P(FrameTest, UnloadsOnlyOnceEveryInterfaceIsReleased)
{
    auto plugin = LoadPlugin(GetParam().path);
    // The script interface obtained during loading is still held, which accounts for the one live
    // instance and blocks unloading. Once it is released, instances, host services and strings
    // must all be back at zero.
    EXPECT_EQ(plugin->CanUnloadNow(), XTRA_E_IN_USE);
    EXPECT_EQ(plugin->LiveInstances(), 1);
    plugin->ReleaseScript();
    EXPECT_EQ(plugin->CanUnloadNow(), XTRA_OK);
    EXPECT_EQ(plugin->LiveInstances(), 0);
    EXPECT_EQ(plugin->HeldServices(), 0);
    EXPECT_EQ(plugin->Values().LiveStrings(), 0u);
}

// A successful query adds a reference, a refused one does not. Starting from the host's own
// reference, the two successful queries make 3, so AddRef answers 4. Three releases then take back
// what this test added and leave the host's reference.
TEST_P(FrameTest, InterfaceAnswersForItselfAndCountsReferences)
{
    auto plugin = LoadPlugin(GetParam().path);
    XtraInterface* script = plugin->Script();
    const auto* ops = static_cast<const XtraUnknownOps*>(script->ops);
    XtraInterface* same = nullptr;
    EXPECT_EQ(ops->QueryInterface(script, &XTRA_IID_UNKNOWN, &same), XTRA_OK);
    EXPECT_EQ(same, script);
    EXPECT_EQ(ops->QueryInterface(script, &XTRA_IID_SCRIPT, &same), XTRA_OK);
    EXPECT_EQ(ops->QueryInterface(script, &XTRA_IID_REGISTER, &same), XTRA_E_NO_INTERFACE);
    EXPECT_EQ(ops->AddRef(script), 4u);
    EXPECT_EQ(ops->Release(script), 3u);
    EXPECT_EQ(ops->Release(script), 2u);
    EXPECT_EQ(ops->Release(script), 1u);
    EXPECT_EQ(plugin->CanUnloadNow(), XTRA_E_IN_USE);
    // The last reference belongs to the host object and must be given back through it.
    plugin->ReleaseScript();
    EXPECT_EQ(plugin->CanUnloadNow(), XTRA_OK);
}

TEST_P(FrameTest, EntryPointsRefuseWhatTheyDoNotHold)
{
    auto plugin = LoadPlugin(GetParam().path);
    // RTLD_NOLOAD hands out the library that the host has already loaded and loads nothing itself,
    // so the plug-in must come first. The handle still counts as a reference, which dlclose
    // returns at the end.
    void* library = dlopen(GetParam().path, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto getClassObject = reinterpret_cast<XtraGetClassObjectFn>(dlsym(library, "xtra_get_class_object"));
    auto getClassForm = reinterpret_cast<XtraGetClassFormFn>(dlsym(library, "xtra_get_class_form"));
    auto getInterface = reinterpret_cast<XtraGetInterfaceFn>(dlsym(library, "xtra_get_interface"));
    void* object = nullptr;
    // Even a class from the plug-in's own table is refused here, so this entry point yields no
    // ready-made objects.
    EXPECT_EQ(getClassObject(&plugin->ClassInfo()[0].classId, &XTRA_IID_REGISTER, &object), XTRA_E_NO_CLASS);
    XtraId unknown{};
    unknown.bytes[0] = 0x77;
    int32_t size = 0;
    XtraCreateInstance create = nullptr;
    XtraDestroyInstance destroy = nullptr;
    EXPECT_EQ(getClassForm(&unknown, &size, &create, &destroy), XTRA_E_NO_CLASS);
    XtraInterface* interface = nullptr;
    // The registration class does not carry the script interface.
    EXPECT_EQ(getInterface(nullptr, nullptr, &plugin->ClassInfo()[0].classId, &XTRA_IID_SCRIPT, &interface),
              XTRA_E_NO_INTERFACE);
    dlclose(library);
}

// Selector 0 stands for the "new" line of the method table, ahead of the handlers that count from
// 1. The call must succeed, and its result is released to the host's value store.
TEST_P(FrameTest, SelectorZeroIsTheConstructorLine)
{
    auto plugin = LoadPlugin(GetParam().path);
    XtraValue result{};
    EXPECT_EQ(plugin->CallSelector(0, {}, result), XTRA_OK);
    plugin->Values().Release(result);
}

TEST_P(FrameTest, HostProgramListsEveryHandler)
{
    FILE* pipe = popen((std::string(XTRAHOST_PATH) + " '" + GetParam().path + "' --list").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[1024];
    std::vector<std::string> lines;
    // Reading until the end lets the program finish its output before pclose waits for its exit
    // status. The buffer takes 1023 characters; a longer line would arrive in pieces and upset the
    // count.
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        lines.push_back(line);
    }
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_EQ(lines.size(), GetParam().handlers.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // A line must begin with number and name, such as "1 InitContext"; whatever follows is
        // left open.
        EXPECT_EQ(lines[i].rfind(std::to_string(i + 1) + " " + GetParam().handlers[i], 0), 0u) << lines[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, FrameTest, testing::ValuesIn(kPlugins),
                         [](const testing::TestParamInfo<PluginCase>& info) {
                             // The plug-in's name becomes the test's suffix, so it must be unique
                             // and made of letters, digits or underscores.
                             return std::string(info.param.xtraName);
                         });

TEST(Dispatch, CabinetPluginAnswersAnUnknownSelectorAsItsResult)
{
    auto plugin = LoadPlugin(OSTREL_PATH);
    XtraValue result{};
    // This plug-in has four handlers, so 7 is out of range. The call itself succeeds and the error
    // travels as the result, 0x80040008 read as a signed 32-bit number.
    EXPECT_EQ(plugin->CallSelector(7, {}, result), XTRA_OK);
    EXPECT_EQ(result.type, XTRA_INTEGER);
    EXPECT_EQ(result.integer, -2147221496);
}

TEST(Dispatch, UtilitiesPluginFailsTheCallOnAnUnknownSelector)
{
    auto plugin = LoadPlugin(QUENDRA_PATH);
    XtraValue result{};
    // One past the twelve handlers. Here the call fails and the result must be void, unlike the
    // cabinet plug-in's answer.
    EXPECT_EQ(plugin->CallSelector(13, {}, result), XTRA_E_BAD_SELECTOR);
    EXPECT_EQ(result.type, XTRA_VOID);
}

TEST(Dispatch, HostProgramCallsSeveralHandlersOnOneInstance)
{
    // The quotes keep the shell from treating the semicolons as its own, so they reach the host
    // program as separators. The second InitContext answers 1 instead of 0, which shows that the
    // first one's state is still there.
    FILE* pipe = popen(
        (std::string(XTRAHOST_PATH) + " '" OSTREL_PATH "' InitContext ';' InitContext ';' EndContext").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char output[256] = {};
    size_t got = std::fread(output, 1, sizeof output - 1, pipe);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(std::string(output, got), "0\n1\n0\n");
}

} // namespace

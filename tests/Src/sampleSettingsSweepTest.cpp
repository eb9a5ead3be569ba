// Every setting a script can set, set to its extremes one value at a time while the booted sample's
// realm draws, and set back (the probe settings.lua holds the values and the settings left out,
// with their reasons): the game draws on through all of them and ends as the probe asks. The
// settings are tried in shares that run side by side; a share's run is judged hung only when its
// progress stands still for long.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A twelfth of the settings took a minute and a half in a release build at a load of 50.
constexpr int kShares = 24;

class SampleSettingsSweep : public testing::TestWithParam<int> {};

TEST_P(SampleSettingsSweep, TheGameDrawsOnThroughEveryExtremeValue)
{
    const fs::path folder = testsupport::FreshFolder("sample-settings-" + std::to_string(GetParam()));
    testsupport::SampleWithProbe(folder, "settings.lua");
    setenv("SETTINGS_PART", (std::to_string(GetParam()) + "/" + std::to_string(kShares)).c_str(), 1);
    const testsupport::ProgressedRun run = testsupport::RunSampleProbe(folder);
    unsetenv("SETTINGS_PART");
    EXPECT_EQ(run.status, 0) << "the game drew on and ended as asked; it stood at: " << run.progress;
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << testsupport::LogEnd(log, 4000);
    EXPECT_NE(log.find(" settings tried, "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Shares, SampleSettingsSweep, testing::Range(0, kShares));

} // namespace

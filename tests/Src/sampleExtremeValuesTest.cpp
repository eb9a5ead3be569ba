// The foundation's and the application's script functions in the booted sample, called with pairs
// of values at the ends of their ranges and in hostile sequences (the probe extremes.lua): the game
// lives through every call, and each result the probe can judge is the one the call promises.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(SampleExtremeValues, PairsOfExtremesAndRepeatedCallsGiveThePromisedResults)
{
    const fs::path folder = testsupport::FreshFolder("sample-extremes");
    testsupport::SampleWithProbe(folder, "extremes.lua");
    const testsupport::ProgressedRun run = testsupport::RunSampleProbe(folder);
    EXPECT_EQ(run.status, 0) << "the game ended by itself, with success; it stood at: " << run.progress;
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_NE(log.find("probe: extremes done, 0 wrong"), std::string::npos) << testsupport::LogEnd(log, 8000);
    // Each value the engine cannot represent was refused with an error that names it.
    for (const char* refusal : {"the radius must not be negative", "the scale must be above 0",
                                "radius x scale is beyond the 32-bit range", "pos + delta is beyond the 32-bit range",
                                "value out of range"})
        EXPECT_NE(log.find(refusal), std::string::npos) << refusal;
}

} // namespace

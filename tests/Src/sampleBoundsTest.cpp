// What a script and the editor build as deep or as large as they like, in the booted sample (the
// probe bounds.lua): a chain of 2,000 attached towers once overflowed the frame builder's stack, four
// grids of the largest side took 16 GiB, and a dense scatter stroke over a wide brush held the game
// for minutes in one step. The chain stops at its bound, the grids past the scripts' memory limit are
// empty, the stroke goes on over the frames, and the game draws on.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(SampleBounds, DeepChainsAndDenseStrokesKeepTheGameDrawing)
{
    const fs::path folder = testsupport::FreshFolder("sample-bounds");
    testsupport::SampleWithProbe(folder, "bounds.lua");
    // The probe plays the editor through the terminal's input.
    setenv("ENGINE_TEST_INPUT", "1", 1);
    const testsupport::ProgressedRun run = testsupport::RunSampleProbe(folder);
    unsetenv("ENGINE_TEST_INPUT");
    EXPECT_EQ(run.status, 0) << "the game ended by itself, with success; it stood at: " << run.progress;
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << testsupport::LogEnd(log, 8000);
    EXPECT_NE(log.find("the chain of attached objects would hold more than 64 objects"), std::string::npos);
}

} // namespace

// Every setter and getter pair, every function that measures and every box the script state's
// functions answer, judged in the booted sample by the probe answers.lua, which finds them by name:
// a value set reads back as set, refused or held at its range's end, never wrapped round; a distance,
// radius, length, size, area or count is never negative and never shrinks further out; a box's
// minimum is nowhere above its maximum. On an object on the map, one off it and one at the range's
// corner.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(SampleExportAnswers, SettersReadBackAndMeasuresAndBoxesHoldAcrossTheRange)
{
    const fs::path folder = testsupport::FreshFolder("sample-answers");
    testsupport::SampleWithProbe(folder, "answers.lua");
    const testsupport::ProgressedRun run = testsupport::RunSampleProbe(folder);
    EXPECT_EQ(run.status, 0) << "the game ended by itself, with success; it stood at: " << run.progress;
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << testsupport::LogEnd(log, 8000);
    // It found what it judges: it did not pass by judging nothing.
    const size_t counts = log.find("probe: answers: ");
    ASSERT_NE(counts, std::string::npos);
    int pairs = 0, cases = 0, measuring = 0, rays = 0, boxes = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + counts,
                          "probe: answers: %d pairs, %d cases, %d measuring exports on %d rays, %d boxes", &pairs,
                          &cases, &measuring, &rays, &boxes),
              5);
    EXPECT_GT(pairs, 0);
    EXPECT_GT(cases, pairs);
    EXPECT_GT(measuring, 0);
    EXPECT_GT(rays, measuring);
    EXPECT_GT(boxes, 0);
}

} // namespace

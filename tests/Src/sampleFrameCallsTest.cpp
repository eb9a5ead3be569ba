// Calls that touch the frames, the device or the world, made in the played realm in pairs and triples,
// in one frame handler and on consecutive frames (framecalls.lua): the frames go on and the game ends
// cleanly. The probe rewrites its progress line on every frame and before every call, so a run whose
// frames stop is ended once its line stands still for long, and its line names the combination and
// the call; no clock judges how long a call takes.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the combinations (framecalls.lua's notation), each `repeats` times, in one game.
void RunCombinations(const std::string& name, const std::string& combinations, int repeats)
{
    const fs::path folder = testsupport::FreshFolder("sample-framecalls-" + name);
    testsupport::SampleWithProbe(folder, "framecalls.lua");
    setenv("FRAMECALLS", combinations.c_str(), 1);
    setenv("FRAMECALLS_REPEAT", std::to_string(repeats).c_str(), 1);
    const testsupport::ProgressedRun run = testsupport::RunSampleProbe(folder);
    unsetenv("FRAMECALLS");
    unsetenv("FRAMECALLS_REPEAT");
    EXPECT_EQ(run.status, 0) << "the run stood at: " << run.progress << "\nits combinations: " << combinations;
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << testsupport::LogEnd(log, 4000);
}

// A script that waits for a frame (RenderFrame) holds the game lock, which the render thread needs to
// get to that frame when it has billboards to make or the device to reset.
TEST(SampleFrameCalls, AFrameWaitedForInTheHandlerOfARenderThreadPass)
{
    RunCombinations("frame-waits", "GenerateBillboards+RenderFrame ForceReset+RenderFrame ChangeVideoMode+RenderFrame",
                    8);
}

// A loaded game's realm is installed while the script thread holds the frame lock and waits for the
// render thread to take the request, which a device reset in the same frame waits for that lock.
TEST(SampleFrameCalls, AGameLoadedBesideADeviceReset)
{
    RunCombinations("load-reset",
                    "LoadGame+ChangeVideoMode LoadGame+ForceReset ChangeVideoMode+LoadGame ForceReset+LoadGame", 8);
}

// The sweep: every ordered pair in one handler and on consecutive frames, shared out over the shards,
// with a sample of triples and an ending by quit beside another call, rotated each day (or as
// FRAMECALLS_ROTATION says, to run a failed day's sample again).
const std::vector<std::string> kCalls = {"RenderFrame", "GenerateBillboards", "ChangeVideoMode", "ForceReset",
                                         "LoadGame",    "SaveGame",           "EngineChangeWorld",
                                         "EnterEditor", "LeaveEditor",        "LockRoadSystem",
                                         "WriteScreenshot", "Pause"};
constexpr int kShards = 8;
constexpr int kTriplesPerShard = 4;

uint64_t Rotation()
{
    if (const char* chosen = getenv("FRAMECALLS_ROTATION"))
        return std::strtoull(chosen, nullptr, 10);
    using Days = std::chrono::duration<int64_t, std::ratio<86400>>;
    return uint64_t(std::chrono::duration_cast<Days>(std::chrono::system_clock::now().time_since_epoch()).count());
}

std::string SweepShare(int shard, uint64_t rotation)
{
    const size_t n = kCalls.size();
    std::string combinations;
    const auto add = [&](const std::string& text) { combinations += (combinations.empty() ? "" : " ") + text; };
    size_t index = 0;
    for (const std::string& a : kCalls)
        for (const std::string& b : kCalls)
            for (const char* joint : {"+", ","})
                if (index++ % kShards == size_t(shard))
                    add(a + joint + b);
    // The day's triples: distinct ones over the shards, their joints from the same count.
    for (int t = 0; t < kTriplesPerShard; ++t) {
        const uint64_t k = (rotation * kShards + uint64_t(shard)) * kTriplesPerShard + uint64_t(t);
        const uint64_t pick = k * 2654435761u;
        const std::string joints[] = {"+", ","};
        add(kCalls[pick % n] + joints[k % 2] + kCalls[(pick / n) % n] + joints[(k / 2) % 2] + kCalls[(pick / n / n) % n]);
    }
    const std::string& other = kCalls[(rotation + uint64_t(shard)) % n];
    add(shard % 2 ? "quit+" + other : other + "+quit");
    return combinations;
}

class SampleFrameCallsSweep : public testing::TestWithParam<int> {};

TEST_P(SampleFrameCallsSweep, TheFramesGoOn)
{
    const uint64_t rotation = Rotation();
    SCOPED_TRACE("FRAMECALLS_ROTATION=" + std::to_string(rotation));
    RunCombinations("sweep-" + std::to_string(GetParam()), SweepShare(GetParam(), rotation), 1);
}

INSTANTIATE_TEST_SUITE_P(Shares, SampleFrameCallsSweep, testing::Range(0, kShards));

} // namespace

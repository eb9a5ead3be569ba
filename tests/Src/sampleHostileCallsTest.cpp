// Every engine function the booted sample's script state holds, called as a hostile mod would call
// it (the probe hostile.lua holds the argument lists and the functions left out or waiting, with
// their reasons), in the played realm and with the editor on: the game lives through all of them,
// draws on between them, and ends as the probe asks. The functions are called in shares that run
// side by side. A run is judged hung only when its progress stands still for long, never by how long
// a call takes: a call that waits out the frame being built takes seconds on a busy machine.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// The world's fingerprint taken round every call that answers failure makes each call some 50 ms,
// and a busy machine draws the frames between the calls slowly (the sweep draws one after each tenth
// of a second of calls): a sixteenth of the functions took four to seven minutes in a release build
// at a load of 25 to 50. More and shorter shares keep each shard's run short. The sanitizers' builds
// keep a count of their own: the thread sanitizer's run leaves the fingerprint out, and both give the
// booted shards a longer guard.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kShares = 32;
#else
constexpr int kShares = 48;
#endif

using Case = std::tuple<bool, int>; // the editor on, and the share

class SampleHostileCalls : public testing::TestWithParam<Case> {};

TEST_P(SampleHostileCalls, EveryFunctionLivesThroughHostileArguments)
{
    const auto [editor, share] = GetParam();
    const fs::path folder =
        testsupport::FreshFolder(std::string(editor ? "sample-hostile-editor-" : "sample-hostile-") + std::to_string(share));
    testsupport::SampleWithProbe(folder, "hostile.lua");
    if (editor)
        setenv("HOSTILE_EDITOR", "1", 1);
    setenv("HOSTILE_PART", (std::to_string(share) + "/" + std::to_string(kShares)).c_str(), 1);
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer's run looks for races; the world's fingerprint round each failed call, which
    // the other builds check, makes a share run longer than the driver allows there.
    setenv("HOSTILE_UNCHECKED", "1", 1);
#endif
    const testsupport::ProgressedRun run = testsupport::RunSampleProbe(folder);
    unsetenv("HOSTILE_EDITOR");
    unsetenv("HOSTILE_PART");
    unsetenv("HOSTILE_UNCHECKED");
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_EQ(run.status, 0) << "the game ended by itself, with success; it stood at: " << run.progress << "\n"
                             << testsupport::LogEnd(log, 4000);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << testsupport::LogEnd(log, 4000);
    // Calls that must have been made: the sweep reached the script state's functions, and the probe's
    // own steps ran without an error of theirs.
    EXPECT_NE(log.find(" functions, "), std::string::npos);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The watchdog stopped every call that ran on within twice its limit of processor time. The
    // sanitizers' builds do the engine's own work behind a call, where no stop reaches, several times
    // slower: on a busy machine such work passes twice the limit there by itself.
    const size_t overran = log.find("twice its limit, before it could be stopped");
    EXPECT_EQ(overran, std::string::npos) << log.substr(overran == std::string::npos ? 0 : overran, 400);
#endif
    EXPECT_EQ(log.find("error: probe.lua:"), std::string::npos) << log.substr(log.find("error: probe.lua:"), 400);
}

INSTANTIATE_TEST_SUITE_P(Shares, SampleHostileCalls, testing::Combine(testing::Bool(), testing::Range(0, kShares)),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(std::get<0>(info.param) ? "editor_" : "realm_") +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace

// Every engine function the booted sample's script state holds, given inputs of a size the script
// chooses, grown until refused or slow (the probe costs.lua holds the inputs and the judgement):
// the game lives through all of them under an address-space limit, so that an allocation a size
// asks for is refused rather than filling the machine; no call of a few kilobytes of input has to be
// stopped, and none runs past twice the watchdog's limit before it is stopped. Nothing here judges
// how long a call takes; the watchdog's own measure, the script thread's processor time, does.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// The game's own address space (the script heap's reservation, the renderer's threads and
// buffers) with room to spare; far below what the largest sizes would ask for.
constexpr rlim_t kAddressSpaceBytes = rlim_t(8) << 30;

// Shares run side by side, each a few minutes on a busy machine.
constexpr int kShares = 4;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's options the game starts with, for as long as this lives: one allocation past half
// the address-space limit, or an allocation while the game holds more than three quarters of it, is
// refused (four shares run side by side on the machine).
class SanitizerMemoryBound {
public:
    SanitizerMemoryBound()
    {
        const char* usual = std::getenv(kVariable);
        m_usual = usual ? std::optional<std::string>(usual) : std::nullopt;
        const std::string bound =
            "allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(kAddressSpaceBytes >> 21) +
            ":soft_rss_limit_mb=" + std::to_string((kAddressSpaceBytes >> 20) * 3 / 4);
        setenv(kVariable, (m_usual ? *m_usual + ":" + bound : bound).c_str(), 1);
    }
    ~SanitizerMemoryBound()
    {
        if (m_usual)
            setenv(kVariable, m_usual->c_str(), 1);
        else
            unsetenv(kVariable);
    }
    SanitizerMemoryBound(const SanitizerMemoryBound&) = delete;
    SanitizerMemoryBound& operator=(const SanitizerMemoryBound&) = delete;

private:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr const char* kVariable = "ASAN_OPTIONS";
#else
    static constexpr const char* kVariable = "TSAN_OPTIONS";
#endif
    std::optional<std::string> m_usual;
};
#endif

class SampleNativeCosts : public testing::TestWithParam<int> {};

TEST_P(SampleNativeCosts, EveryFunctionAnswersRefusesOrIsStoppedAtTheSizeItIsGiven)
{
    const int share = GetParam();
    const fs::path folder = testsupport::FreshFolder("sample-costs-" + std::to_string(share));
    testsupport::SampleWithProbe(folder, "costs.lua");
    setenv("COSTS_PART", (std::to_string(share) + "/" + std::to_string(kShares)).c_str(), 1);
#if defined(__SANITIZE_THREAD__)
    // Its instrumentation makes the engine's loops ten times slower or more: a grid of 4096 x 4096
    // samples that a release build fills in a second would be stopped at the usual five.
    setenv("COSTS_WATCHDOG_SECONDS", "40", 1);
#endif
    // The game inherits the limit; the test's own is put back once it has started. The sanitizers
    // reserve terabytes of address space for their shadow memory, so their builds bound each
    // allocation and the resident memory in their own allocator instead, which then refuses as the
    // limit would.
    rlimit usual{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &usual), 0);
    rlimit limited = usual;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const SanitizerMemoryBound bound;
#else
    limited.rlim_cur = std::min(usual.rlim_max, kAddressSpaceBytes);
#endif
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    const testsupport::ProgressedRun run = testsupport::RunSampleProbe(folder);
    setrlimit(RLIMIT_AS, &usual);
    unsetenv("COSTS_PART");
    unsetenv("COSTS_WATCHDOG_SECONDS");
    const std::string log = testsupport::ReadProgramLog(folder);
    const std::string tail = testsupport::LogEnd(log, 4000);
    EXPECT_EQ(run.status, 0) << "the game ended by itself, with success; it stood at: " << run.progress << "\n" << tail;
    EXPECT_NE(log.find("probe: 7 steps done"), std::string::npos) << tail;
    EXPECT_NE(log.find(" inputs, "), std::string::npos) << tail;
    EXPECT_NE(log.find("probe: costs ok"), std::string::npos) << tail;
    const size_t overran = log.find("before it could be stopped");
    EXPECT_EQ(overran, std::string::npos) << log.substr(overran == std::string::npos ? 0 : overran, 600);
    // The probe's own steps ran without an error of theirs (the watchdog's stops of its waits aside).
    const size_t failed = log.find("HandlerFailed' - RaiseSignal error: probe.lua:");
    EXPECT_EQ(failed, std::string::npos) << log.substr(failed == std::string::npos ? 0 : failed, 400);
}

INSTANTIATE_TEST_SUITE_P(Shares, SampleNativeCosts, testing::Range(0, kShares));

} // namespace

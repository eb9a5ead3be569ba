// The worker threads start in their order with their names and are joined in the same order.
#include "Src/app/appGame.h"
#include "platform/sys/sysThread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Guards s_started, which five threads append to while the test polls its size.
std::mutex s_lock;
std::vector<std::string> s_started;

// Takes the place of each worker's real body: it notes the name its thread was given, then stays
// alive until g_bQuit is set, which leaves StopThreads something to end and join.
void RecordAndWait()
{
    // Linux allows 16 bytes for a thread name with its terminator; "Granny skinning", at 15
    // characters, just fits.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    {
        std::lock_guard<std::mutex> lock(s_lock);
        s_started.push_back(name);
    }
    while (!KGE::g_bQuit)
        plat::SleepMs(1);
}

TEST(WorkerThreads, StartInOrderAndJoinInOrder)
{
    const auto& workers = KGE::Game::Workers();
    ASSERT_EQ(workers.size(), 5u);
    const char* const expected[] = {"Lua", "Build frames", "Particles", "Granny skinning", "Sound"};
    for (size_t i = 0; i < workers.size(); ++i)
        EXPECT_STREQ(workers[i].name, expected[i]);
    EXPECT_EQ(workers[0].stackBytes, 8u << 20);
    EXPECT_EQ(workers[0].priority, plat::ThreadPriority::AboveNormal);

    // The copies keep name, order, stack size and priority; only the body changes.
    std::vector<KGE::Game::WorkerSpec> recording = workers;
    for (auto& spec : recording)
        spec.body = &RecordAndWait;
    KGE::Game::GameFrame frame;
    KGE::Game::StartThreads(frame, recording);
    EXPECT_TRUE(frame.threadsRunning);
    // Waits at most 1000 rounds. If a thread never reports, the loop still ends and the names
    // compared at the bottom differ.
    for (int i = 0; i < 1000; ++i) {
        std::lock_guard<std::mutex> lock(s_lock);
        if (s_started.size() == workers.size())
            break;
        plat::SleepMs(1);
    }
    std::vector<std::string> joined;
    KGE::Game::StopThreads(frame, [&](const char* name) { joined.push_back(name); });
    EXPECT_FALSE(frame.threadsRunning);
    EXPECT_FALSE(KGE::g_bQuit);
    EXPECT_EQ(joined, std::vector<std::string>(std::begin(expected), std::end(expected)));
    std::vector<std::string> started = s_started;
    // The threads run side by side, so the order in which they reach the lock is not fixed. Both
    // lists are sorted and only the names compared; the join order is checked exactly above.
    std::sort(started.begin(), started.end());
    std::vector<std::string> names(std::begin(expected), std::end(expected));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(started, names);
}

} // namespace

#include "support/SoundFixture.h"

namespace {

// When the "Sound" thread ends, every channel stops, faded or not: the fading ones first, since no
// update will end their fades.
TEST_F(SoundTest, TheSoundThreadStopsEveryChannelAtItsEnd)
{
    Configure("{ id = 'A', channels = 4, volume = 100, enable = 1 }");
    plat::RecordingSoundLib& lib = Start();
    int fading = -1, steady = -1;
    KSL::CSoundSystem::PlayInType(nullptr, "b.wav", KSL::StrID("A"), 0, true, steady, -1, -1, -1, 1000, nullptr);
    KSL::CSoundSystem::PlayInType(nullptr, "a.wav", KSL::StrID("A"), 0, true, fading, -1, -1, -1, 1000, nullptr);
    KSL::CSoundSystem::FadeChannel(fading, 0, 5000, false);
    ASSERT_TRUE(lib.IsPlaying(steady));
    // The steady sound holds the lower channel, so stopping in plain channel order would stop it
    // first and fail the last check.
    ASSERT_LT(steady, fading);
    lib.calls.clear();
    // With the quit flag already set, SoundThread goes to its end and returns on the test's own
    // thread.
    KGE::g_bQuit = true;
    KGE::Game::SoundThread();
    KGE::g_bQuit = false;
    EXPECT_FALSE(lib.IsPlaying(fading));
    EXPECT_FALSE(lib.IsPlaying(steady));
    const auto firstStop = std::find_if(lib.calls.begin(), lib.calls.end(),
                                        [](const std::string& call) { return call.rfind("Stop ", 0) == 0; });
    ASSERT_NE(firstStop, lib.calls.end());
    EXPECT_EQ(*firstStop, "Stop " + std::to_string(fading));
}

} // namespace

#include "Src/app/appGameState.h"
#include "KGE/sound/geWorldSound.h"

namespace {

// A realm's own sounds end with it and keep the music playing; the game state's end of a realm
// takes the music along as well.
TEST_F(SoundTest, EndingARealmStopsItsSoundsAndItsMusic)
{
    Configure("{ id = 'Music', channels = 1, volume = 100, enable = 1 }, { id = 'A', channels = 2, volume = 100, "
              "enable = 1 }");
    plat::RecordingSoundLib& lib = Start();
    int music = -1, other = -1;
    KSL::CSoundSystem::PlayInType(nullptr, "m.wav", KSL::StrID("Music"), 0, true, music, -1, -1, -1, 1000, nullptr);
    KSL::CSoundSystem::PlayInType(nullptr, "a.wav", KSL::StrID("A"), 0, true, other, -1, -1, -1, 1000, nullptr);
    KGE::WorldSound world;
    world.StopAllButMusic();
    EXPECT_TRUE(lib.IsPlaying(music));
    EXPECT_FALSE(lib.IsPlaying(other));

    // The sound was stopped above and is started again, so that DoneRealm has both kinds to stop.
    KSL::CSoundSystem::PlayInType(nullptr, "a.wav", KSL::StrID("A"), 0, true, other, -1, -1, -1, 1000, nullptr);
    KGE::g_pWorldSound = &world;
    KGE::GameState state;
    EXPECT_EQ(state.DoneRealm(), nullptr);
    // `world` is a local, so the global must let go of it before the test ends.
    KGE::g_pWorldSound = nullptr;
    EXPECT_FALSE(lib.IsPlaying(music));
    EXPECT_FALSE(lib.IsPlaying(other));
}

} // namespace

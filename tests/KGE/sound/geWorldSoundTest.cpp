// The world's sound over a session and a flat realm: the listener beside the camera, the audible
// radius over its height, attached sounds at the loudness of the listener's height, restarts after
// their delay, and pausing with the game.
#include "KGE/map/realms/geSceneParams.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objRealm.h"
#include "KGE/sound/geWorldSound.h"
#include "support/SoundFixture.h"

#include <memory>

namespace {

// A realm of level ground at a height that tests set.
class FlatRealm final : public KGE::IRealm {
public:
    const char* Persist(KSL::IPersistStream*) override { return nullptr; }
    uint32_t GetClassTag() override { return 0; }
    KGE::IMap* GetMap() override { return nullptr; }
    KGE::Terrain* GetTerrain() override { return nullptr; }
    KGE::IDiplomacy* GetDiplomacy() override { return nullptr; }
    KGE::SceneParams* GetSceneParams() override { return &params; }
    const std::string& GetName() const override { return m_name; }
    bool IsTearingDown() const override { return false; }
    bool IsPassEditSuspended() const override { return false; }
    bool SuspendPassEdits() override { return false; }
    void ResumePassEdits(bool) override {}
    void InvalidateRect(const KSL::Box&, int32_t) override {}
    KSL::Box GetBox() override { return {}; }
    int32_t GetTerrainHeight(const KSL::Point&) override { return ground; }
    int32_t GetSurfaceHeight(const KSL::Point&) override { return ground; }

    int32_t ground = 500;
    KGE::SceneParams params;

private:
    std::string m_name = "Flat/";
};

class WorldSoundTest : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        Configure("{ id = 'Ambient', channels = 4, enable = 1, volume = 100 }", 16,
                  ", camera_distance = 2, height1 = 10, radius1 = 50, height2 = 20, radius2 = 100");
        Write("Sounds/wind.xml", "<sound type='Ambient' looping='1'><sample file='wind.wav' frequency='1'/></sound>");
        lib = &Start();
        world = std::make_unique<KGE::WorldSound>();
        world->SetGameClock([]() -> uint32_t { return KGE::g_pGameSession->GetLastTick(); });
        world->ReadConfig();
        KGE::g_pGameSession = &session;
        realm = new FlatRealm;
        session.StartRealm(realm);
        Tick(1000);
    }
    void TearDown() override
    {
        session.ReleaseRealm();
        KGE::g_pGameSession = nullptr;
        world.reset();
        SoundTest::TearDown();
    }

    void Tick(uint32_t tick) { session.SetLastTick(tick); }

    // The camera looks along y with its first axis along x, at the height given in sound units.
    void Update(float cameraHeight)
    {
        const float first[3] = {1, 0, 0}, third[3] = {0, 1, 0}, position[3] = {10, 20, cameraHeight};
        world->Update(first, third, position);
    }

    plat::RecordingSoundLib* lib = nullptr;
    std::unique_ptr<KGE::WorldSound> world;
    KGE::GameSession session;
    FlatRealm* realm = nullptr;
};

TEST_F(WorldSoundTest, TheListenerStandsBesideTheCameraAndHearsFartherFromHigher)
{
    // The ground lies at 5 sound units: a camera at 15 is 10 above it, at 25 20 above it.
    Update(15);
    EXPECT_EQ(lib->listenerPosition, (std::array<float, 3>{10, 18, 15}));
    EXPECT_EQ(lib->listenerTarget, (std::array<float, 3>{10, 19, 15}));
    EXPECT_FLOAT_EQ(world->GetAudibleRadius(), 50.0f);
    // Within the update period nothing moves.
    Tick(1005);
    Update(25);
    EXPECT_FLOAT_EQ(world->GetAudibleRadius(), 50.0f);
    Tick(1010);
    Update(25);
    EXPECT_FLOAT_EQ(world->GetAudibleRadius(), 100.0f);

    // Two equal heights in the configuration keep the radius at 50 at every height.
    Write("Data/sound.lua", "sound = { config = { enable = 1, height1 = 10, radius1 = 80, height2 = 10, radius2 = 90 },"
                            " types = { { id = 'Ambient', channels = 4, enable = 1 } } }");
    KSL::CSoundSystem::Reload();
    world->ReadConfig();
    Tick(1020);
    Update(100);
    EXPECT_FLOAT_EQ(world->GetAudibleRadius(), 50.0f);
}

TEST_F(WorldSoundTest, TheReverbFollowsTheRealmsTransitionsInItsOwnUnits)
{
    // DecayTime moves from 1000 ms to 3000 ms over game time 0..1000; the others are out of range.
    realm->params.reverb[4] = {1000, 3000, 0, 1000};
    realm->params.reverb[7] = {900, 900, 0, 1}; // ReflectionsDelay: 0.9 s, at most 0.3
    realm->params.reverb[1] = {500, 500, 0, 1}; // Room: at most 0
    realm->params.reverb[5] = {0, 0, 0, 1};     // DecayHFRatio: at least 0.1
    session.Time().gameTime = 500;
    Update(25);
    EXPECT_FLOAT_EQ(lib->reverb[4], 2.0f);
    EXPECT_FLOAT_EQ(lib->reverb[7], 0.3f);
    EXPECT_FLOAT_EQ(lib->reverb[1], 0.0f);
    EXPECT_FLOAT_EQ(lib->reverb[5], 0.1f);
}

TEST_F(WorldSoundTest, AttachedSoundsFollowTheListenersHeightAndRestartAfterTheirDelay)
{
    world->AttachSound(KSL::StrID("wind"), 500, 20.0f, 10.0f);
    Update(30); // 25 above the ground: half way out of the range
    const KGE::WorldSound::AttachedSound* wind = world->Find(KSL::StrID("wind"));
    ASSERT_GE(wind->channel, 0);
    const int channel = wind->channel;
    EXPECT_EQ(lib->channels[size_t(channel)].file, "wind.wav");
    EXPECT_EQ(KSL::CSoundSystem::GetChannelVolume(channel), 50);
    Tick(1010);
    Update(40); // 35 above: out of the range
    EXPECT_EQ(KSL::CSoundSystem::GetChannelVolume(channel), 0);

    // A pass that ended waits for the restart delay.
    lib->End(channel);
    Tick(1020);
    Update(25);
    EXPECT_EQ(wind->channel, -1);
    Tick(1400);
    Update(25);
    EXPECT_EQ(wind->channel, -1);
    Tick(1520);
    Update(25); // 20 above: the reference height
    ASSERT_GE(wind->channel, 0);
    EXPECT_EQ(KSL::CSoundSystem::GetChannelVolume(wind->channel), 100);
}

TEST_F(WorldSoundTest, PausingTheGamePausesPausableChannelsButNotAttachedSounds)
{
    world->AttachSound(KSL::StrID("wind"), 0, 0.0f, 0.0f);
    Update(25);
    int sample = -1;
    ASSERT_TRUE(world->PlaySample(sample, KSL::StrID("Ambient"), "bird.wav"));
    const int wind = world->Find(KSL::StrID("wind"))->channel;
    ASSERT_GE(wind, 0);
    session.Time().gamePaused = 1;
    Tick(1010);
    Update(25);
    EXPECT_TRUE(lib->channels[size_t(sample)].paused);
    EXPECT_FALSE(lib->channels[size_t(wind)].paused);
    session.Time().gamePaused = 0;
    Tick(1020);
    Update(25);
    EXPECT_FALSE(lib->channels[size_t(sample)].paused);
}

} // namespace

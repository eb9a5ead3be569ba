// The sounds of game objects around the listener, played by the world sound in a real realm.
#include "KGE/obj/ObjectScriptFixture.h"
#include "KGE/sound/geWorldSound.h"
#include "KGE/sound/luaSoundConfig.h"
#include "KSL/snd/crSoundSystem.h"
#include "platform/audio/audRecordingSound.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using KSL::Point;

// Sets up a world sound as the listener for objects that tests create and drive through script. A
// recording library stands in for audio output, so a test can read which file each channel got and
// whether it is playing.
class ObjectSoundsTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        // An audible radius of 10 sound units (1000 world units) at every height.
        std::filesystem::create_directories(folder / "Sounds");
        std::ofstream(folder / "Sounds/step.xml")
            << "<sound type='Voice'><sample file='step.wav' frequency='1'/></sound>";
        std::ofstream(folder / "sound.lua") << "sound = { config = { enable = 1, max_channels = 4, height1 = 0, "
                                               "radius1 = 10, height2 = 100, radius2 = 10, path = '"
                                            << base
                                            << "Sounds' }, types = {"
                                               "{ id = 'Voice', channels = 2, enable = 1, volume = 100 } } }";
        KGE::LuaRegisterSoundConfig();
        KSL::CSoundSystem::SetConfigPath((base + "sound.lua").c_str());
        lib = new plat::RecordingSoundLib;
        KSL::CSoundSystem::Init(lib, nullptr);
        world = std::make_unique<KGE::WorldSound>();
        world->SetGameClock([]() -> uint32_t { return KGE::g_pGameSession->GetLastTick(); });
        world->ReadConfig();
        // The listener is set as a raw pointer while the fixture keeps ownership, so TearDown has
        // to clear it before it destroys the world sound.
        KGE::SetObjectSoundListener(world.get());
        Tick(1000);
    }
    void TearDown() override
    {
        KGE::SetObjectSoundListener(nullptr);
        world.reset();
        KSL::CSoundSystem::Shutdown();
        KSL::CSoundSystem::SetConfigPath(nullptr);
        ObjectScriptTest::TearDown();
    }

    // The world sound reads its clock from the session's last tick, so for it time moves only when
    // a test calls this.
    void Tick(uint32_t tick) { KGE::g_pGameSession->SetLastTick(tick); }

    size_t Plays() const
    {
        // rfind with position 0 matches only at the start of the string, so this counts calls
        // whose text begins with "Play". Tests compare two counts, since a restarted sound would
        // add a call.
        return size_t(std::count_if(lib->calls.begin(), lib->calls.end(),
                                    [](const std::string& call) { return call.rfind("Play", 0) == 0; }));
    }

    // The camera 20 sound units above the point in world units.
    void ListenAt(const Point& at)
    {
        const float first[3] = {1, 0, 0}, third[3] = {0, 1, 0};
        // World units become sound units at 100 to 1: x = 1000 gives 10.
        const float position[3] = {float(at.x) * 0.01f, float(at.y) * 0.01f, 20};
        world->Update(first, third, position);
    }

    plat::RecordingSoundLib* lib = nullptr;
    std::unique_ptr<KGE::WorldSound> world;
};

TEST_F(ObjectSoundsTest, ObjectsInTheAudibleCircleSoundUntilTheirSoundStops)
{
    KGE::GameObject* near = Named("a", "Soldier", Point(1000, 1000));
    // This one is 1800 world units from the listener on each axis, well past the radius of 1000,
    // so its sound must not take the second Voice channel.
    Named("b", "Soldier", Point(2800, 2800));
    Run("a:SetEnumFlags(const.efVisible) b:SetEnumFlags(const.efVisible) "
        "a:PlaySound('shout.wav', 'Voice') b:PlaySound('far.wav', 'Voice')");
    ListenAt(Point(1000, 1000));
    // Kept as a reference to the live channels, because the checks below read them again after
    // later updates and after the object is destroyed.
    const auto& channels = world->GetChannels();
    ASSERT_EQ(channels[0].owner, near);
    EXPECT_EQ(lib->channels[0].file, "shout.wav");
    EXPECT_TRUE(lib->channels[0].playing);
    EXPECT_FALSE(lib->channels[1].playing);
    // Still playing: the next update leaves it alone.
    const size_t plays = Plays();
    // The clock has to advance before each further update, since one that follows too soon changes
    // nothing and the count would prove little.
    Tick(1020);
    ListenAt(Point(1000, 1000));
    EXPECT_EQ(Plays(), plays);
    Run("a:StopSound()");
    Tick(1040);
    ListenAt(Point(1000, 1000));
    EXPECT_FALSE(lib->channels[0].playing);
    // An object that goes leaves no owner behind.
    Run("a:PlaySound('shout.wav', 'Voice')");
    Tick(1060);
    ListenAt(Point(1000, 1000));
    // Without an owner here, the null check after Destroy would pass for the wrong reason.
    ASSERT_EQ(channels[0].owner, near);
    KGE::GameObject::Destroy(near);
    // No update runs in between, so destroying the object must itself clear the owner.
    EXPECT_EQ(channels[0].owner, nullptr);
}

// A released realm deletes its objects without destroying them one by one: the world sound keeps
// none of them as an owner.
TEST_F(ObjectSoundsTest, ARealmReleasedLeavesNoOwnerBehind)
{
    KGE::GameObject* near = Named("a", "Soldier", Point(1000, 1000));
    Run("a:SetEnumFlags(const.efVisible) a:PlaySound('shout.wav', 'Voice')");
    ListenAt(Point(1000, 1000));
    const auto& channels = world->GetChannels();
    ASSERT_EQ(channels[0].owner, near);
    KGE::g_pGameSession->ReleaseRealm();
    EXPECT_EQ(channels[0].owner, nullptr);
    Tick(1020);
    // Nothing is expected of this update except that it gets through once the realm and its
    // objects are gone.
    ListenAt(Point(1000, 1000));
}

TEST_F(ObjectSoundsTest, AMomentsSoundStartsOncePerMoment)
{
    Named("a", "Soldier", Point(1000, 1000));
    Run(R"(
      AnimMoments = {Soldier = {walk = {{type = 'step', time = 100, sound = 'step'}}}}
      a:ReloadStateMoments('walk')
      a:SetEnumFlags(const.efVisible)
      a:SetState(GetStateIdx('walk'))
    )");
    // Game time 250 is past the moment at 100, so the first update starts its sound. At 300 the
    // same moment is still the latest, and it must not start again.
    SetGameTime(250);
    ListenAt(Point(1000, 1000));
    const auto& channels = world->GetChannels();
    ASSERT_TRUE(channels[0].active);
    EXPECT_EQ(channels[0].moment, 1); // a state's single moment follows the silent one put before it
    EXPECT_EQ(channels[0].sound, KSL::StrID("step"));
    EXPECT_EQ(lib->channels[0].file, "step.wav");
    const size_t plays = Plays();
    SetGameTime(300);
    Tick(1020);
    ListenAt(Point(1000, 1000));
    EXPECT_EQ(Plays(), plays);
}

} // namespace

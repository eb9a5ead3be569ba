// What objects play, as the scripts set it and the world sound reads it.
#include "ObjectScriptFixture.h"

#include "KGE/obj/objects/objParticleObject.h"

#include <filesystem>
#include <fstream>

#include <vector>

namespace {

using KSL::Point;
using objtest::ObjectScriptTest;

// The world sound's side, recording what objects tell it.
struct HeardSounds final : KGE::IObjectSoundListener {
    // Both callbacks only store the pointer, in call order, so the test can compare an object's
    // address even after it has been destroyed.
    void QueueObjectChannelCheck(KGE::GameObject* object) override { checked.push_back(object); }
    void ForgetObject(KGE::GameObject* object) override { forgotten.push_back(object); }
    std::vector<KGE::GameObject*> checked, forgotten;
};

TEST_F(ObjectScriptTest, ObjectsPlayTheirSoundsFromAStartTimeWithLoopPoints)
{
    HeardSounds heard;
    // The listener is registered before the object exists, so every notice from its creation to
    // its destruction is recorded.
    KGE::SetObjectSoundListener(&heard);
    KGE::GameObject* soldier = Named("a", "Soldier", Point(1000, 1000));
    // The time 300 is what a silent object reports and where a sound begins when PlaySound is
    // given no time; the 50 for drum and the 120 for horn override it.
    SetGameTime(300);
    ExpectCalls({
        {"a:PlayingSound()", "silence, , 300"},
        {"a:GetSoundLoopPoints()", "-1, -1"},
        {"a:GetEnumFlags(const.efAudible)", "0"},
        {"a:PlaySound('march')", ""},
        {"a:PlayingSound()", "march, , 300"},
        {"a:GetEnumFlags(const.efAudible)", "4"},
        {"a:SetSoundLoopPoints(100, 900)", ""},
        {"a:GetSoundLoopPoints()", "100, 900"},
        {"a:PlaySound('drum', 'skin', 50)", ""},
        {"a:PlayingSound()", "drum, skin, 50"},
        {"a:GetSoundLoopPoints()", "-1, -1"},
        {"a:PlaySound('horn', 120)", ""},
        {"a:PlayingSound()", "horn, , 120"},
        // Restarting the animation restarts the sound with it.
        {"a:SetState(GetStateIdx('walk'))", ""},
        {"a:PlayingSound()", "horn, , 120"},
    });
    // Moving the animation's start moves the playing sound with it, from 120 to 250. The bell
    // played afterwards names no time and so starts at the game time, 300, again.
    soldier->SetAnimStartTime(250);
    ExpectCalls({
        {"a:PlayingSound()", "horn, , 250"},
        {"a:GetAnimStartTime()", "250"},
        {"a:PlaySound('bell', 'brass')", ""},
        {"a:PlayingSound()", "bell, brass, 300"},
        // Set by the scripts, the sound stays through a change of state.
        {"a:SetState(GetStateIdx('walk'))", ""},
        {"a:PlayingSound()", "bell, brass, 300"},
        {"a:StopSound()", ""},
        {"a:PlayingSound()", "silence, , 300"},
        {"a:GetEnumFlags(const.efAudible)", "0"},
        {"a:PlaySound('bell', {})", ""},
        {"g_CObjectFuncs.PlayingSound(false)", ""},
        {"g_CObjectFuncs.GetSoundLoopPoints(false)", ""},
    });
    // Comparing whole vectors checks the count too: the many plays and the stop above leave a
    // single entry.
    EXPECT_EQ(heard.checked, std::vector<KGE::GameObject*>{soldier});
    KGE::GameObject::Destroy(soldier);
    EXPECT_EQ(heard.forgotten, std::vector<KGE::GameObject*>{soldier});
    // The listener is a local of this test, so the global pointer must be cleared before it goes
    // out of scope.
    KGE::SetObjectSoundListener(nullptr);
}

TEST_F(ObjectScriptTest, ParticleObjectsTakeTheSoundDescribedForTheirFile)
{
    // Adds a class without an entity. The wrapper keeps the earlier ClassDescendants in a local,
    // so it extends that result instead of calling itself.
    Run(R"(
      g_Classes.ParSystem = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x8,
                             __gameflags = 0, __classflags = 0}
      local descendants = ClassDescendants
      function ClassDescendants(name)
        local found = descendants(name)
        if name == "CObject" then found.ParSystem = true end
        return found
      end
    )");
    // The manager is rebuilt only after the script has run, since the new class has to be in the
    // Lua tables when they are read.
    delete KGE::g_pClassManager;
    KGE::g_pClassManager = nullptr;
    KGE::ReloadStaticClasses();
    // The engine's file system reads from the working folder here.
    const std::filesystem::path described = "Data/Sounds/fx/fire.xml";
    std::filesystem::create_directories(described.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the description is on
    // disk before the loop looks for it.
    std::ofstream(described) << "<sound/>";
    // Only fx/fire matches the description written above, and its sound is named without the
    // folder. The bare fire shows that the folder counts in the lookup.
    struct Cases {
        const char* file;
        const char* sound;
    } cases[] = {{"fx/fire", "fire"}, {"fx/smoke", "silence"}, {"fire", "silence"}};
    for (const Cases& c : cases) {
        KGE::GameObject* effect = KGE::CreateParticleObject(nullptr, KSL::StrID(c.file));
        ASSERT_NE(effect, nullptr) << c.file;
        EXPECT_EQ(effect->pos, KGE::ptInvalidPos);
        EXPECT_EQ(effect->ex->idParFile, KSL::StrID(c.file));
        EXPECT_EQ(effect->ex->visualClass, 1);
        EXPECT_STREQ(effect->GetPlayingSound().sound.c_str(), c.sound) << c.file;
    }
    // Removed so that later tests run from the same working folder don't find the description.
    std::filesystem::remove_all("Data/Sounds/fx");
    // A class with an entity shows no particle file.
    KGE::GameObject* soldier = KGE::CreateParticleObject("Soldier", KSL::StrID("fx/smoke"));
    ASSERT_NE(soldier, nullptr);
    EXPECT_EQ(soldier->ex->idParFile, KSL::StrID());
}

} // namespace

// What objects play, as the scripts set it and the world sound reads it.
#include "ObjectScriptFixture.h"

#include <vector>

namespace {

using KSL::Point;
using objtest::ObjectScriptTest;

// The world sound's side, recording what objects tell it.
struct HeardSounds final : KGE::IObjectSoundListener {
    void QueueObjectChannelCheck(KGE::GameObject* object) override { checked.push_back(object); }
    void ForgetObject(KGE::GameObject* object) override { forgotten.push_back(object); }
    std::vector<KGE::GameObject*> checked, forgotten;
};

TEST_F(ObjectScriptTest, ObjectsPlayTheirSoundsFromAStartTimeWithLoopPoints)
{
    HeardSounds heard;
    KGE::SetObjectSoundListener(&heard);
    KGE::GameObject* soldier = Named("a", "Soldier", Point(1000, 1000));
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
    EXPECT_EQ(heard.checked, std::vector<KGE::GameObject*>{soldier});
    KGE::GameObject::Destroy(soldier);
    EXPECT_EQ(heard.forgotten, std::vector<KGE::GameObject*>{soldier});
    KGE::SetObjectSoundListener(nullptr);
}

} // namespace

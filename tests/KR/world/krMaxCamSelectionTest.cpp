/*
 * Checks where the camera's pivot comes from and how the camera moves about it. The centre is
 * taken from the script function GetSelection or, while a camera host reports an active editor,
 * from the host's selection. Two named soldiers on a scripted map are the objects to select. The
 * last test uses that centre to frame an object and to scale the wheel's dolly step.
 */
#include "KGE/obj/ObjectScriptFixture.h"
#include "KR/world/cameras/krCameraHost.h"
#include "KR/world/cameras/krMaxCam.h"
#include "KSL/term/crTerminal.h"

#include <gtest/gtest.h>

namespace {

using KR::MaxCam;

// Two soldiers 20 m apart on the ground and a script GetSelection that returns what `Selected` holds.
class MaxCamSelection : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        // The base sets up the script state that Run and Named work with, so it goes first.
        ObjectScriptTest::SetUp();
        Run(R"(
          objlist = {userdatatype__ = "objlist"}
          objlist.__index = objlist
          function GetSelection() return Selected end
        )");
        a = Named("a", "Soldier", {1000, 2000, 0});
        b = Named("b", "Soldier", {3000, 2000, 0});
    }

    KGE::GameObject* a = nullptr;
    KGE::GameObject* b = nullptr;
};

TEST_F(MaxCamSelection, TheScriptSelectionGivesTheCentreAndAWrongResultSelectsNothing)
{
    KR::Vec3F centre;
    KGE::GameObject* first = nullptr;
    size_t count = 0;
    EXPECT_FALSE(MaxCam::GetSelectionCentre(centre, first, count)) << "nil: nothing selected";
    // The metatable marks the table as an object list. With b in front, "first" must follow the
    // list and not the order of creation; the centre is (10 + 30) / 2 = 20.
    Run("Selected = setmetatable({b, a}, objlist)");
    ASSERT_TRUE(MaxCam::GetSelectionCentre(centre, first, count));
    EXPECT_EQ(first, b);
    EXPECT_EQ(count, 2u);
    EXPECT_NEAR(centre.x, 20, 1e-4);
    EXPECT_NEAR(centre.y, 20, 1e-4);
    Run("Selected = 5");
    EXPECT_FALSE(MaxCam::GetSelectionCentre(centre, first, count));
}

// While the world editor works, its selection is the pivot's, whatever the script's says.
TEST_F(MaxCamSelection, WhileTheEditorWorksItsSelectionGivesTheCentre)
{
    struct EditorHost : KR::CameraHost {
        KR::FrameController* GetController() override { return nullptr; }
        // The host takes ownership of the controller it is given.
        void SetController(KR::FrameController* controller) override { delete controller; }
        bool CopyGameCamera(KR::Camera&) override { return false; }
        bool CopyCursorState(KR::CursorState&) override { return false; }
        bool IsEditorActive() override { return true; }
        void GetEditorSelection(std::vector<KGE::GameObject*>& objects) override { objects = selection; }
        std::vector<KGE::GameObject*> selection;
    } host;
    Run("Selected = setmetatable({a, b}, objlist)");
    KR::SetCameraHost(&host);
    KR::Vec3F centre;
    KGE::GameObject* first = nullptr;
    size_t count = 0;
    // The editor's selection is empty, and the script's two objects are not used in its place.
    EXPECT_FALSE(MaxCam::GetSelectionCentre(centre, first, count));
    host.selection = {b};
    ASSERT_TRUE(MaxCam::GetSelectionCentre(centre, first, count));
    EXPECT_EQ(first, b);
    EXPECT_EQ(count, 1u);
    EXPECT_NEAR(centre.x, 30, 1e-4);
    // The host is a local object, so the global pointer to it is reset before it goes.
    KR::SetCameraHost(nullptr);
}

TEST_F(MaxCamSelection, ZFramesTheSelectionAndNearASmallOneTheCameraDolliesSlowly)
{
    Run("Selected = setmetatable({a}, objlist)");
    const float z = float(a->GetVisualPos().z) * 0.01f;
    KR::CameraFrame frame;
    frame.LookAt({10, 30, z}, {10, 0, z}, {0, 0, 1});
    MaxCam camera;
    camera.AttachFrame(&frame);
    EXPECT_TRUE(camera.OnKeyboard({KSL::Terminal::KbdEvent::KeyDown, 'Z', 0, 0}));
    EXPECT_FALSE(camera.OnKeyboard({KSL::Terminal::KbdEvent::KeyUp, 'Z', 0, 0}));
    // The eye keeps its distance of 30 and its direction, while the pivot moves to the soldier at
    // y = 20, so it ends at -10.
    EXPECT_NEAR(frame.position.y, 20 - 30, 1e-4);

    // 1 m short of the pivot: a fifth of the distance scale, squared.
    frame.position = {10, 19, z};
    KSL::Terminal::SetActive(true);
    MaxCam::s_wheel = 100;
    camera.Update(0.1f);
    // The distance of 1 over a scale of 5 is 0.2, squared 0.04. A wheel count of 100 then moves
    // the eye 100 * 0.03 * 0.04 = 0.12.
    EXPECT_NEAR(frame.position.y, 19 + 100 * 0.03f * 0.04f, 1e-4);
    KSL::Terminal::SetActive(false);
    camera.AttachFrame(nullptr);
}

} // namespace

/*
 * Lets camera code reach the game frame, the last rendered view and the editor through one
 * interface, with a harmless answer wherever the frame or the editor does not exist yet.
 */
#include "Src/app/appCameraHost.h"

#include "Src/app/appGame.h"
#include "Src/app/appRenderedView.h"
#include "EDIT/core/edEditor.h"
#include "EDIT/objects/edSelectObjectsBrush.h"

namespace KGE::Game {

namespace {

class GameFrameCameraHost final : public KR::CameraHost {
public:
    KR::FrameController* GetController() override { return g_pGameFrame ? g_pGameFrame->controller : nullptr; }
    void SetController(KR::FrameController* controller) override
    {
        // The host takes charge of the controller either way: without a frame to hold it, it is
        // deleted here, so the caller must not use it afterwards.
        if (g_pGameFrame)
            SetFrameController(controller);
        else if (controller)
            delete controller;
    }
    bool CopyGameCamera(KR::Camera& out) override { return CopyRenderedCamera(out); }
    bool CopyCursorState(KR::CursorState& out) override { return CopyRenderedCursor(out); }
    void ChangeController(const std::function<void()>& change) override
    {
        // The frame lock is held until `change` has returned.
        FrameLockInOrder frameLock;
        change();
    }
    bool IsEditorActive() override { return EDIT::g_pEditor && EDIT::g_pEditor->IsActive(); }
    void GetEditorSelection(std::vector<KGE::GameObject*>& objects) override
    {
        // Cleared first, so without an editor the caller gets an empty list, not its old contents.
        objects.clear();
        if (EDIT::g_pEditor)
            objects = EDIT::g_pEditor->GetSelection();
    }
    bool SelectionAcceptsBakedClasses() override { return EDIT::SelectionAcceptsBakedClasses(); }
};

} // namespace

KR::CameraHost& GameCameraHost()
{
    static GameFrameCameraHost host;
    return host;
}

} // namespace KGE::Game

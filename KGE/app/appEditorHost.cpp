#include "KGE/app/appEditorHost.h"

#include "KGE/app/appGame.h"
#include "KR/world/krCursorState.h"

namespace KGE::Game {

namespace {

class GameFrameEditorHost final : public EDIT::IEditorHost {
public:
    bool GetCursorTerrainPoint(KSL::Point& point) override
    {
        const KR::CursorState* state = g_pGameFrame ? g_pGameFrame->cursorState : nullptr;
        // The points mean nothing until the cursor state points into a realm.
        if (!state || !state->realm)
            return false;
        point = state->cursorPoint;
        return true;
    }
    void ActivateFrameController() override { LockFrameController(); }
    void DeactivateFrameController() override { UnlockFrameController(); }
};

} // namespace

EDIT::IEditorHost& GameEditorHost()
{
    static GameFrameEditorHost host;
    return host;
}

} // namespace KGE::Game

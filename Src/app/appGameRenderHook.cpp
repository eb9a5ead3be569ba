#include "Src/app/appGameRenderHook.h"

#include "Src/app/appGame.h"
#include "Src/app/appRenderedView.h"
#include "EDIT/core/edEditor.h"
#include "KSL/core/crLockOrder.h"
#include "KR/world/picking/krCursorState.h"
#include "KR/world/cameras/krMaxCam.h"
#include "KR/world/cameras/krRtsCam.h"

namespace KGE::Game {

namespace {
constexpr uint32_t kGroundWaitMs = 10;
}

void GameRenderHook::OnRenderPhase(int phase)
{
    if (phase == KR::RenderPhase::kSceneBegin) {
        // Only the strategy and Max cameras look at the ground the cursor points into.
        KSL::ServingLock frameLock(g_FrameLock);
        if (!m_frame.cursorState || !m_frame.camera)
            return;
        const bool groundCamera =
            dynamic_cast<KR::RtsCam*>(m_frame.controller) || dynamic_cast<KR::MaxCam*>(m_frame.controller);
        // Scripts and the editor reshape the ground under the game lock. When the lock is not free
        // soon the cursor keeps the points of the last frame: a script that waits for this frame
        // while it holds the lock must not stop it.
        if (groundCamera && g_GameLock.TryEnterFor(kGroundWaitMs)) {
            KR::UpdateCursorState(*m_frame.cursorState, m_frame.cameraFrame, *m_frame.camera);
            g_GameLock.Leave();
        }
        PublishRenderedView(*m_frame.camera, *m_frame.cursorState);
        return;
    }
    if (phase != KR::RenderPhase::kMainViewDone)
        return;
    KR::IRenderEngine& renderer = Renderer();
    if (renderer.IsTerrainCursorShown() && m_frame.cursorState)
        renderer.DrawCursorDebug(*m_frame.cursorState);
    if (m_frame.editor)
        m_frame.editor->Update();
}

} // namespace KGE::Game

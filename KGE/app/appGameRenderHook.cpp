#include "KGE/app/appGameRenderHook.h"

#include "KGE/app/appGame.h"
#include "KGE/editor/edEditor.h"
#include "KR/world/krCursorState.h"
#include "KR/world/krRtsCam.h"

namespace KGE::Game {

void GameRenderHook::OnRenderPhase(int phase)
{
    if (phase == KR::RenderPhase::kSceneBegin) {
        // Only the strategy camera looks at the ground the cursor points into.
        KSL::ScopedLock frameLock(g_FrameLock);
        if (m_frame.cursorState && m_frame.camera && dynamic_cast<KR::RtsCam*>(m_frame.controller))
            KR::UpdateCursorState(*m_frame.cursorState, m_frame.cameraFrame, *m_frame.camera);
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

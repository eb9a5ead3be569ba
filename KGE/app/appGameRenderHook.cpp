/*
 * Hooks game work into the renderer's phases. At the start of a scene it refreshes the cursor
 * state under the frame lock, and once the main view is done it draws the cursor debug view if
 * shown and updates the editor.
 */
#include "KGE/app/appGameRenderHook.h"

#include "KGE/app/appGame.h"
#include "KGE/editor/core/edEditor.h"
#include "KR/world/picking/krCursorState.h"
#include "KR/world/cameras/krMaxCam.h"
#include "KR/world/cameras/krRtsCam.h"

namespace KGE::Game {

void GameRenderHook::OnRenderPhase(int phase)
{
    if (phase == KR::RenderPhase::kSceneBegin) {
        // Only the strategy and Max cameras look at the ground the cursor points into.
        KSL::ScopedLock frameLock(g_FrameLock);
        // With no controller installed both casts give null, so the cursor state is left as it
        // was.
        const bool groundCamera =
            dynamic_cast<KR::RtsCam*>(m_frame.controller) || dynamic_cast<KR::MaxCam*>(m_frame.controller);
        if (m_frame.cursorState && m_frame.camera && groundCamera)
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

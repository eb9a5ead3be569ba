#include "KGE/app/appGameRenderHook.h"

#include "KGE/app/appGame.h"
#include "KGE/editor/edEditor.h"

namespace KGE::Game {

void GameRenderHook::OnRenderPhase(int phase)
{
    if (phase != KR::RenderPhase::kMainViewDone)
        return;
    KR::IRenderEngine& renderer = Renderer();
    if (renderer.IsTerrainCursorShown() && m_frame.cursorState)
        renderer.DrawCursorDebug(*m_frame.cursorState);
    if (m_frame.editor)
        m_frame.editor->Update();
}

} // namespace KGE::Game

#pragma once
#include "Src/app/appRenderEngine.h"

namespace KGE::Game {

struct GameFrame;

// The game's own drawing inside the engine's frames, on the render thread: at the start of a frame
// the cursor's ground points while the strategy camera is current; after the main view
// (phase 8) the cursor's debug marker when kr.RenderTerrainCursor is on, then the world editor.
class GameRenderHook final : public KR::IRenderHook {
public:
    explicit GameRenderHook(GameFrame& frame) : m_frame(frame) {}
    void OnRenderPhase(int phase) override;

private:
    GameFrame& m_frame;
};

} // namespace KGE::Game

#pragma once
// The view as the last rendered frame saw it, for the threads that hold none of the frame's locks
// (scripts and the editor's mouse on the "Lua" thread): the frame builder moves the game camera and
// the render thread refreshes the cursor state under the frame lock, which comes before the game
// lock those threads hold. The render thread copies both here under a lock of their own.
#include "KR/world/cameras/krCamera.h"
#include "KR/world/picking/krCursorState.h"

namespace KGE::Game {

// Render thread, under the frame lock, with the game camera and the cursor state it has just
// refreshed; once at start, before the threads run, with the camera the game frame made.
void PublishRenderedView(const KR::Camera& camera, const KR::CursorState& cursor);
// The game camera as last rendered; false without one.
bool CopyRenderedCamera(KR::Camera& out);
// The cursor's points as last rendered, with the realm and terrain the cursor points into now;
// false without a cursor state.
bool CopyRenderedCursor(KR::CursorState& out);

} // namespace KGE::Game

#pragma once
// A camera-attached object over the ground under a screen pixel may move there in the game too.
// The frame builder finds the ground point, but game positions belong to the script thread, so the
// builder queues the move and the script thread carries it out with its per-frame work.
#include <cstdint>

namespace KR {

// Builder: the object of `handle` is to stand at (x, y) on the ground (world units).
void QueueCameraAttachedMove(int32_t handle, int32_t x, int32_t y);
// Script thread, under the game lock: the queued moves of objects that still exist, oldest first.
void ApplyCameraAttachedMoves();

} // namespace KR

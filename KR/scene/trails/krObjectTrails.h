#pragma once
// Objects of a trail-leaving class (cfTrail) draw a ribbon along the way they came: from their feet
// to above their knees, one sample each kr.TrailSamplingTime milliseconds of the object's clock.
#include <cstdint>

namespace KGE {
class GameObject;
}

namespace KR {

class GameRenderObj;
class IRenderQueue;

// Builder, while the main view is filled: samples the object's trail at `time` when the sampling
// time has passed, made on first use, and queues it. An object without a height is not sampled.
void QueueObjectTrail(KGE::GameObject& object, GameRenderObj& render, int32_t time, IRenderQueue* queue);

} // namespace KR

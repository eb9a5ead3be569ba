/*
 * Keeps a two-vertex ribbon for each trail-leaving object, owned by its render object and made on
 * the first queueing. A call may add a sample at the object's visual position and then offers the
 * ribbon to the queue, whether or not a sample was added.
 */
#include "KR/scene/trails/krObjectTrails.h"

#include "KGE/obj/objects/objGameObject.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/scene/trails/krTrails.h"
#include "KR/world/renderobjects/krGameRenderObj.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace KR {

namespace {

// The ribbon's edges above the object's feet, in metres.
constexpr float kBottom = 0.1f, kTop = 0.9f;

struct ObjectTrail final : IObjectTrail {
    TrailRenderObj ribbon{TrailRenderObj::kMinWidth, Material()};
    // The lowest time counts as a sample taken long ago: at time 0 the gap is 2147483648 ms, past
    // any 32-bit interval, so the first call samples.
    int32_t sampledAt = INT32_MIN;
    int16_t samples = 0;
};

ObjectTrail& TrailOf(GameRenderObj& render)
{
    if (!render.GetTrail())
        render.SetTrail(std::make_unique<ObjectTrail>());
    return *static_cast<ObjectTrail*>(render.GetTrail());
}

} // namespace

void QueueObjectTrail(KGE::GameObject& object, GameRenderObj& render, int32_t time, IRenderQueue* queue)
{
    ObjectTrail& trail = TrailOf(render);
    const KSL::Point p = object.GetVisualPos(time);
    // A clock set back (a loaded game) samples again at once.
    const int64_t since = int64_t(time) - trail.sampledAt;
    if (p.HasHeight() && (since < 0 || since >= std::max(1, cv::kr_TrailSamplingTime.GetValue()))) {
        const float x = float(p.x) * 0.01f, y = float(p.y) * 0.01f, z = float(p.z) * 0.01f;
        const float edges[6] = {x, y, z + kBottom, x, y, z + kTop};
        trail.ribbon.AddSample(edges, trail.samples++);
        trail.sampledAt = time;
    }
    trail.ribbon.SetOpDistance(render.m_fCameraDistance);
    trail.ribbon.AddToQueue(queue);
}

} // namespace KR

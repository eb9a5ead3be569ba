#pragma once
// Stands in until the particle renderer is built: there are no particle systems to queue, so a
// frame's particle step and the hand-over of the simulated state only mark that they ran.
namespace KR {

struct FrameData;

class ParRenderer {
public:
    ParRenderer();
    ~ParRenderer();
    ParRenderer(const ParRenderer&) = delete;
    ParRenderer& operator=(const ParRenderer&) = delete;

    // Queues the frame's particle render objects into the view (builder, under the particle lock).
    void RenderAll(FrameData* view);
    // Copies the simulated state into the drawn state (render thread, and at every flush).
    void CommitSimulation();
};

} // namespace KR

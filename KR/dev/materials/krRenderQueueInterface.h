#pragma once
// What render objects see of a render queue: the pass it draws and the operation that takes their
// render operations. Queues are filled on the frame builder and drawn on the render thread.
namespace KR {

class IRenderOp;

// Queue passes: which of an op's four shaders a queue draws with.
namespace QueuePass {
enum : int { Scene = 0, Reflection = 1, Shadow = 2, ZPass = 3 };
}

// Told before every non-instanced draw of a queue.
class IRenderQueueDrawHook {
public:
    virtual void OnDraw() = 0;
    virtual ~IRenderQueueDrawHook() = default;
};

class IRenderQueue {
public:
    virtual ~IRenderQueue() = default;
    // Takes effect on the op shaders at once and on the threshold from the next Clear.
    virtual void SetPass(int pass) = 0;
    virtual int GetPass() = 0;
    virtual void Clear() = 0;
    virtual void Add(IRenderOp* op, bool prepareNow) = 0;
    virtual void RenderOpaque() = 0;
    virtual void RenderZPass() = 0;
    virtual void RenderBlended() = 0;
    // Ops added since the last Clear.
    virtual int GetCount() = 0;
    virtual void SetDrawHook(IRenderQueueDrawHook* hook) = 0;
    // Sorts and groups every list for drawing; render thread.
    virtual void Prepare() = 0;
};

} // namespace KR

#pragma once

namespace KSL {

// Boot work done one item per call: Begin once, Step while !IsDone(), End once.
class IProgressiveLoad {
public:
    virtual ~IProgressiveLoad() = default;
    virtual void Begin() = 0;
    virtual bool Step() = 0;
    virtual bool IsDone() = 0;
    virtual void End() = 0;
};

// Drives a loader through its whole sequence on the calling thread.
void RunProgressiveLoad(IProgressiveLoad& loader);

} // namespace KSL

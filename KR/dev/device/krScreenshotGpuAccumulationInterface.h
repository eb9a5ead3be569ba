#pragma once
// What the device needs of accumulated shots summed on the graphics card. They draw with an effect
// of the shader cache, which builds on the device, so the device holds them through this interface
// and the engine gives it the implementation when it makes the device. A device without one makes
// no shot on the card.
#include <string>

namespace KR {

class RenderDevice;

class IGpuScreenshotAccumulation {
public:
    virtual ~IGpuScreenshotAccumulation() = default;

    // Makes the objects at the back buffer's size; false (with everything released) when one
    // cannot be made.
    virtual bool Create(RenderDevice& device) = 0;
    virtual void Release() = 0;
    virtual bool Exists() const = 0;

    // Adds the back buffer to the sum.
    virtual void Accumulate(RenderDevice& device) = 0;
    // Writes the sum divided by `sampleCount` as a 24-bit TGA file; false when nothing was written.
    virtual bool WriteShot(RenderDevice& device, const char* fileName, int sampleCount) = 0;

    // The end of a shot asked for on another thread, carried out by the render thread.
    virtual void Request(const char* fileName, int sampleCount) = 0;
    virtual bool TakeRequest(std::string& fileName, int& sampleCount) = 0;

    // 0 when idle; a shot starts at 1 and counts one more per sample. Losing the objects loses the
    // shot.
    int samples = 0;
};

} // namespace KR

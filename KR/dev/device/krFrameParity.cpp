/*
 * Reduces the frame-buffer index to its lowest bit and inverts it off the render thread.
 */
#include "KR/dev/device/krFrameParity.h"

#include "KR/dev/device/krRenderDevice.h"

namespace KR {

std::atomic<int> g_FrameBufferIndex{0};

int GetFrameParity()
{
    const int index = g_FrameBufferIndex.load() & 1;
    return RenderDevice::IsRenderThread() ? index : 1 - index;
}

} // namespace KR

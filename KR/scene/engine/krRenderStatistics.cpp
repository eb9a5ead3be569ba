#include "KR/scene/engine/krRenderStatistics.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/ui/krDrawText.h"
#include "KSL/core/crSystem.h"

#include <algorithm>

namespace KR {

namespace {

// The render thread's own: the time of the last print, and whether the statistics are shown.
uint32_t s_printedAt = 0;
bool s_shown = false;

} // namespace

void ShowRenderStatistics(RenderDevice& device, CDrawText& drawer)
{
    char text[1024];
    if (!cv::kr_RenderStatistics) {
        if (s_shown)
            drawer.SetText("");
        s_shown = false;
        return;
    }
    const uint32_t now = KSL::GetTimeMs();
    // Switched on, the counts start now: the device has been counting since its last print.
    if (!s_shown) {
        device.GetStats(0, 0, 1, text, sizeof text);
        s_printedAt = now;
        s_shown = true;
        return;
    }
    const uint32_t elapsed = now - s_printedAt;
    if (elapsed >= uint32_t(std::max(cv::kr_StatsInterval.GetValue(), 0))) {
        device.GetStats(float(elapsed) * 0.001f, 0, 1, text, sizeof text);
        s_printedAt = now;
        // Its change asks for the interface's lists to be recorded again.
        drawer.SetText(text);
    }
    // A recording takes the drawer out of the queue, and the scripts may have the interface
    // recorded again before the next renewal: the text waits in the queue for every recording.
    if (!drawer.IsQueued())
        drawer.Queue();
}

} // namespace KR

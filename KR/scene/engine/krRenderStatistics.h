#pragma once
// The device's frame statistics on screen: with kr.RenderStatistics on, they are printed every
// kr.StatsInterval milliseconds into the engine's text drawer, which shows them under the frame
// counter. A print starts the device's counts again, so GetRenderStatistics reads the frames since.
namespace KR {

class RenderDevice;
class CDrawText;

// Render thread, once per drawn frame.
void ShowRenderStatistics(RenderDevice& device, CDrawText& drawer);

} // namespace KR

#pragma once
// Stands in until the billboard renderer is built: nothing is queued, so nothing is drawn; it
// keeps whether it is set up. GenerateBillboards renders the billboard atlas once when asked.
#include <atomic>

namespace plat {
class GfxDevice;
}

namespace KR {

struct FrameData;
class IShaderCache;

namespace BillboardRenderer {

void Init(plat::GfxDevice* device, IShaderCache* shaderCache);
void Done();
bool IsInitialised();
void SetViewParams(FrameData* view);
void Render();

} // namespace BillboardRenderer

// Set by scripts to have the billboard atlas rendered on the next drawn frame.
extern std::atomic<bool> g_bGenerateBillboards;
// Render thread, once per drawn frame: renders the atlas when asked and clears the request.
void GenerateBillboards();

} // namespace KR

#pragma once
// Immediate-mode drawing of debug lines and shapes. Stands in until it is built: it keeps the
// device and the value it was set up with, and draws nothing.
namespace plat {
class GfxDevice;
}

namespace KR {

void GrInit(plat::GfxDevice* device, int value);
void GrShutdown();
bool GrIsInitialised();

} // namespace KR

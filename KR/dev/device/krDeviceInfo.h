#pragma once
// Facts about the graphics adapter that the device alone does not give, gathered on first use and
// kept for the rest of the run once the running device's adapter answered them.
#include <cstdint>
#include <string>

namespace KR {

// Gathers the facts; false when no adapter can be opened (the next query tries again). Before the
// device exists the answers come from a CPU-only adapter with the same capabilities.
bool InitNvApi();
int GetVideoMemoryMB();
// What the system's display-adapter query reports, in MB (0 when unknown).
int GetVideoMemoryWMI();
// What the older display interface reports, in MB (0: not present on this platform).
int GetVideoMemoryDDraw();
// An adapter-and-build number the shader cache keeps to notice an adapter change; -1 when the
// adapter cannot be queried.
int GetGpuId();

// major * 256 + minor; 0 until gathered. Each of these gathers first.
int GetPixelShaderVersionCode();
int GetVertexShaderVersionCode();
std::string GetAdapterDescriptionText();
// 2 when a depth format that can be sampled exists, 1 for the older one, else 0.
int GetDepthTextureType();
// 0 none, 1 and 2 the two vendors with their own depth-resolve paths.
int GetGpuVendorMethod();
int GetGpuVendorValue();
// Whether 16-bit R5G6B5 textures can be read with sRGB conversion (never on the GL layer).
bool GetSrgbReadFlag();


} // namespace KR

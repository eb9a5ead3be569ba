// The window and device settings the engine starts with, read from the video variables.
#include "KR/dev/device/krConfigVars.h"
#include "KR/scene/engine/krEngine.h"
#include "KSL/data/crRegistry.h"
#include "KSL/term/crTerminal.h"

#include <cstdio>
#include <cstring>

namespace KR {

// Collects the start-up variables into the block that Engine::Init reads. Fields that are not
// assigned here, such as the icon id, stay zero.
void Engine::FillDeviceSettings(DeviceSettings& settings)
{
    // The flag words are built up with OR below, so they have to start at zero.
    std::memset(&settings, 0, sizeof settings);
    // Nothing sets a display title of its own: the window shows the registered name of the application.
    std::snprintf(settings.m_szTitle, sizeof settings.m_szTitle, "%s", KSL::GetRegistryAppName(false).c_str());
    settings.m_nWidth = cv::config_Width;
    settings.m_nHeight = cv::config_Height;

    const bool fullScreen = cv::config_IsFullscreen;
    // A depth other than 16 counts as 32 bits.
    const bool colour16 = cv::config_ColorBits == 16;
    if (fullScreen)
        settings.m_nWindowFlags |= KSL::Terminal::kFullScreen | (colour16 ? 0x02u : 0x04u);
    // The words are searched for one by one, so "top left" sets two flags and an empty value sets
    // none.
    const std::string align = cv::config_Align.GetValue();
    if (align.find("top") != std::string::npos)
        settings.m_nWindowFlags |= KSL::Terminal::kPlaceTop;
    if (align.find("bottom") != std::string::npos)
        settings.m_nWindowFlags |= KSL::Terminal::kPlaceBottom;
    if (align.find("left") != std::string::npos)
        settings.m_nWindowFlags |= KSL::Terminal::kPlaceLeft;
    if (align.find("right") != std::string::npos)
        settings.m_nWindowFlags |= KSL::Terminal::kPlaceRight;

    if (fullScreen)
        settings.m_nDeviceFlags |=
            DeviceFlags::kFullScreen | (colour16 ? DeviceFlags::kColour16 : DeviceFlags::kColour32);
    if (cv::config_VSync)
        settings.m_nDeviceFlags |= DeviceFlags::kVSync;
    if (cv::config_RefRast)
        settings.m_nDeviceFlags |= DeviceFlags::kRefRast;
    settings.m_nDeviceFlags |= cv::config_DepthBits == 16 ? DeviceFlags::kDepth16 : DeviceFlags::kDepth24;
    settings.m_nFrequency = cv::config_Frequency;
    // The variables are in kilobytes, the fields in bytes: 512 becomes 524288.
    settings.m_nVertexChunkBytes = cv::config_MeshVertexBufferChunkSizeKb * 1024;
    settings.m_nIndexChunkBytes = cv::config_MeshIndexBufferChunkSizeKb * 1024;
    // Despite its source this is used as a count: RunVramTest leaves that many 1 MB targets' worth
    // of memory free, and 0 turns the test off.
    settings.m_nVramTestCount = cv::config_MaxVramMb;
}

} // namespace KR

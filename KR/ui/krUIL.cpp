#include "KR/ui/krUIL.h"

#include "KR/dev/device/krRenderTrace.h"
#include "KSL/term/crTerminal.h"

#include <atomic>

namespace KR::UIL {

namespace {
std::atomic<bool> s_initialised{false};
std::atomic<int> s_width{0}, s_height{0};
} // namespace

void Init()
{
    RenderTrace::Step("UIL::Init");
    s_initialised = true;
    SetScreenSize();
}

bool IsInitialised()
{
    return s_initialised;
}

void Render()
{
    RenderTrace::Step("UIL::Render");
}

void SetScreenSize()
{
    s_width = KSL::Terminal::GetScreenWidth();
    s_height = KSL::Terminal::GetScreenHeight();
}

void GetScreenSize(int& width, int& height)
{
    width = s_width;
    height = s_height;
}

void StopAllBinks()
{
    RenderTrace::Step("UIL::StopAllBinks");
}

void UpdatePerFrame()
{
    RenderTrace::Step("UIL::UpdatePerFrame");
}

void ReleaseFontFaces()
{
    RenderTrace::Step("UIL::ReleaseFontFaces");
}

bool IsImageCached(const char*)
{
    return false;
}

void RebuildCache() {}

} // namespace KR::UIL

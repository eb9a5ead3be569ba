#include "KR/ui/krMinimap.h"

#include "KR/dev/device/krRenderTrace.h"

#include <atomic>

namespace KR::Minimap {

namespace {
std::atomic<int> s_size{0};
} // namespace

void Init(int size)
{
    RenderTrace::Step("Minimap::Init");
    s_size = size;
}

int GetSize()
{
    return s_size;
}

void RenderObjects()
{
    RenderTrace::Step("Minimap::RenderObjects");
}

void Release()
{
    RenderTrace::Step("Minimap::Release");
    s_size = 0;
}

} // namespace KR::Minimap

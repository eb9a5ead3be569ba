#include "KR/ui/krFontFace.h"

#include "KR/dev/device/krRenderTrace.h"

#include <atomic>

namespace KR {

namespace {
std::atomic<bool> s_loaded{false};
} // namespace

void CWinFontFace::LoadFontFiles()
{
    RenderTrace::Step("CWinFontFace::LoadFontFiles");
    s_loaded = true;
}

bool CWinFontFace::AreFontFilesLoaded()
{
    return s_loaded;
}

} // namespace KR

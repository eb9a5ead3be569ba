// Feeds arbitrary bytes to what the interface reads from packs: the first line as a font
// description, the rest as an image file (its header for the image table, its pixels for a frame's
// centre markers and a cursor's hotspot) and as a video (opened and its first frame decoded).
// Build as the atlas index target (see ../ui_atlas_index/uiAtlasIndexFuzz.cpp), target fuzz_ui_pack_files.
// Failures must come back as refusals; anything else aborts.
#include "KR/ui/krCursor.h"
#include "KR/ui/krFontFace.h"
#include "KR/ui/krUIL.h"
#include "KR/ui/krVideoFile.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/fs/fsTransFS.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool Start()
{
    std::filesystem::create_directories("fuzz-ui/ui");
    KSL::RCPtr<KSL::IFileSystem> native;
    KSL::CreateNativeFS(native);
    KSL::RCPtr<KSL::ITransFS> trans;
    KSL::CreateTransFS(trans, "fuzz-ui/", native);
    KSL::FS::SetRoot(KSL::RCPtr<KSL::IFileSystem>(trans));
    return true;
}

void Write(const char* path, const uint8_t* data, size_t size)
{
    std::ofstream(std::string("fuzz-ui/") + path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = Start();
    (void)started;
    const uint8_t* newline = std::find(data, data + size, uint8_t('\n'));
    const std::string description(data, newline);
    const uint8_t* file = newline == data + size ? newline : newline + 1;
    const size_t fileSize = size_t(data + size - file);

    (void)KR::UIL::GetFontID(description.c_str());
    Write("ui/item.tga", file, fileSize);
    Write("ui/item.hotspot.tga", file, fileSize);
    Write("ui/clip.vid", file, fileSize);
    (void)KR::UIL::RefetchImage("ui/item.tga", "ui/item.tga");
    (void)KR::UIL::MeasureImage("ui/item.tga");
    (void)KR::UIL::GetCenterRectangle("ui/item.tga");
    int x = 0, y = 0;
    KR::LoadHotspot("ui/item.tga", x, y);
    std::string error;
    if (auto video = KR::OpenVideoFile("ui/clip.vid", &error)) {
        const plat::VideoSummary& summary = video->Summary();
        std::vector<uint8_t> luma(size_t(summary.width) * summary.height), alpha(luma.size());
        std::vector<uint8_t> chroma1(size_t((summary.width + 1) / 2) * ((summary.height + 1) / 2)),
            chroma2(chroma1.size());
        const plat::VideoPlane planes[plat::kPlaneCount] = {{luma.data(), int32_t(summary.width)},
                                                            {chroma1.data(), int32_t((summary.width + 1) / 2)},
                                                            {chroma2.data(), int32_t((summary.width + 1) / 2)},
                                                            {alpha.data(), int32_t(summary.width)}};
        video->DoFrame(planes);
    }
    return 0;
}

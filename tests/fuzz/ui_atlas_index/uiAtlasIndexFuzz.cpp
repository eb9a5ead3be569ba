// Feeds arbitrary bytes to the texture atlas index reader as an atlas folder's "index.bin", then
// asks the atlas for every entry's page and rectangle. Build and run:
//   cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
//     -DENGINE_FUZZ=ON -DENGINE_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   cmake --build build/fuzz --target fuzz_ui_atlas_index
//   build/fuzz/tests/fuzz/ui_atlas_index/fuzz_ui_atlas_index -max_total_time=300 -max_len=4096 CORPUS_FOLDER
// Reads must stay inside the bytes given and end at the first malformed record.
#include "KR/dev/textures/krAtlasManager.h"
#include "KR/dev/textures/krTextureLocks.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/fs/fsTransFS.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

bool Start()
{
    std::filesystem::create_directories("fuzz-atlas/Textures/Set");
    KSL::RCPtr<KSL::IFileSystem> native;
    KSL::CreateNativeFS(native);
    KSL::RCPtr<KSL::ITransFS> trans;
    KSL::CreateTransFS(trans, "fuzz-atlas/", native);
    KSL::FS::SetRoot(KSL::RCPtr<KSL::IFileSystem>(trans));
    KR::TextureManager::Create(false);
    // Its reader thread ends before the statics it waits on are destroyed at exit.
    std::atexit(&KR::TextureManager::Destroy);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = Start();
    (void)started;
    std::ofstream("fuzz-atlas/Textures/Set/index.bin", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    KSL::ScopedLock lock(KR::g_TextureLock);
    KR::AtlasManager atlas(KR::g_pTextureLowLevel);
    atlas.LoadIndex("Textures/Set/", KR::TextureLoadMode::Static);
    for (KR::TextureId id = 0; id < KR::TextureId(KR::g_pTextureLowLevel->GetCount()); ++id) {
        (void)atlas.GetPage(id);
        (void)atlas.GetRect(id);
    }
    return 0;
}

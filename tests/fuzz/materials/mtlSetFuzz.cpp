// Feeds arbitrary bytes to the material manager as one material set: the input holds the index
// file's length and the records file's length (32-bit little-endian each), then the index, the
// records and the strings. The set is loaded and every material it names is looked up. A set may
// be refused; reads must stay inside its three files.
#include "KR/dev/materials/krMaterialManager.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/fs/fsTransFS.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

bool Start()
{
    std::filesystem::create_directories("fuzz-materials/Materials");
    KSL::RCPtr<KSL::IFileSystem> native;
    KSL::CreateNativeFS(native);
    KSL::RCPtr<KSL::ITransFS> trans;
    KSL::CreateTransFS(trans, "fuzz-materials/", native);
    KSL::FS::SetRoot(KSL::RCPtr<KSL::IFileSystem>(trans));
    KR::TextureManager::Create(false);
    // Its reader thread ends before the statics it waits on are destroyed at exit.
    std::atexit(&KR::TextureManager::Destroy);
    return true;
}

void Write(const char* path, const uint8_t* data, size_t size)
{
    std::ofstream(std::string("fuzz-materials/Materials/") + path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = Start();
    (void)started;
    if (size < 8)
        return 0;
    uint32_t lengths[2];
    std::memcpy(lengths, data, sizeof lengths);
    data += 8;
    size -= 8;
    const size_t index = std::min<size_t>(lengths[0], size);
    const size_t records = std::min<size_t>(lengths[1], size - index);
    Write("set.mtlbin", data, index);
    Write("set.mtlbin.materials", data + index, records);
    Write("set.mtlbin.strings", data + index + records, size - index - records);
    std::unique_ptr<KR::MaterialManager> manager(KR::MaterialManager::Create());
    if (!manager->LoadSet("Materials/set.mtlbin"))
        for (const char* name : {"art/rock.mtl.xml", "", "a", "tower.mtl.xml"})
            (void)manager->FindMaterial(name);
    return 0;
}

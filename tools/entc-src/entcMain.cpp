// entc [--materials FOLDER] OUTPUT ROOT DESCRIPTION...
// Compiles entity descriptions into one entity pack. The pack is replaced only when every
// description was found and the pack was written whole; with FOLDER (the material set's sources),
// every material a description names must be there.
#include "entcCompile.h"

#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool WriteReplacing(const std::string& path, const std::string& bytes)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), std::streamsize(bytes.size()));
        file.close();
        if (!file.good()) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error)
        std::remove(temporary.c_str());
    return !error;
}

} // namespace

int main(int argc, char** argv)
{
    std::string materials;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--materials") {
        materials = std::filesystem::absolute(argv[2]).string();
        first = 3;
    }
    if (argc < first + 3) {
        std::fprintf(stderr, "usage: entc [--materials FOLDER] OUTPUT ROOT DESCRIPTION...\n");
        return 2;
    }
    const std::string output = std::filesystem::absolute(argv[first]).string();
    // Descriptions name their meshes, animations and materials relative to the game's folder: the
    // root file system is the folder given.
    if (chdir(argv[first + 1]) != 0) {
        std::fprintf(stderr, "entc: cannot enter %s\n", argv[first + 1]);
        return 1;
    }
    KSL::RCPtr<KSL::IFileSystem> native;
    KSL::RCPtr<KSL::IDispatchFS> root;
    KSL::CreateNativeFS(native);
    KSL::CreateDispatchFS(root);
    root->Mount(native, "");
    KSL::FS::SetRoot(root);
    const entc::Result result = entc::Compile(std::vector<std::string>(argv + first + 2, argv + argc), materials);
    KSL::FS::Shutdown();
    for (const std::string& error : result.errors)
        std::fprintf(stderr, "entc: %s\n", error.c_str());
    if (!result.errors.empty())
        return 1;
    if (!WriteReplacing(output, result.pack)) {
        std::fprintf(stderr, "entc: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

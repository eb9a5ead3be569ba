// modelbake [--model NAME] [--from NAMES] INPUT.gltf|INPUT.glb OUTPUT
// Bakes a glTF 2.0 file into a model file. The output is written to a temporary file beside it
// and renamed into place, so a failed bake leaves an earlier output untouched.
#include "platform/model/mdlImage.h"
#include "tools/modelbake-src/bakeGltf.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

int Usage()
{
    std::cerr << "usage: modelbake [--model NAME] [--from NAMES] INPUT.gltf|INPUT.glb OUTPUT\n"
                 "  --model NAME   the model's name, which animations find their tracks by\n"
                 "  --from NAMES   the source names recorded in the file (packs register these;\n"
                 "                 several separated by ',')\n";
    return 2;
}

bool WriteReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            error = "cannot write " + temporary;
            return false;
        }
    }
    std::error_code code;
    std::filesystem::rename(temporary, path, code);
    if (code) {
        std::remove(temporary.c_str());
        error = "cannot replace " + path + ": " + code.message();
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bake::BakeOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--model" || arg == "--from") && i + 1 < argc)
            (arg == "--model" ? options.modelName : options.fromFileName) = argv[++i];
        else if (!arg.empty() && arg[0] == '-')
            return Usage();
        else
            files.push_back(arg);
    }
    if (files.size() != 2)
        return Usage();

    plat::MdlFileInfo info;
    std::string error;
    std::vector<std::string> warnings;
    const bool baked = bake::BakeGltf(files[0], options, info, error, &warnings);
    for (const std::string& warning : warnings)
        std::cerr << "modelbake: " << files[0] << ": warning: " << warning << "\n";
    if (!baked) {
        std::cerr << "modelbake: " << files[0] << ": " << error << "\n";
        return 1;
    }
    std::vector<uint8_t> image = plat::MdlWriteImage(info);
    // Read the result back: what the engine refuses is never written.
    if (!plat::MdlRebaseImage(image.data(), image.size(), &error) || !WriteReplacing(files[1], image, error)) {
        std::cerr << "modelbake: " << files[1] << ": " << error << "\n";
        return 1;
    }
    return 0;
}

// mtlset [--effects FOLDER] OUTPUT.mtlbin ROOT DESCRIPTION...
// Compiles material descriptions into one material set. A description's path below ROOT is the
// material's name. The three files are replaced only when every description was read whole: an
// element or attribute the game would read past is an error, and so is an effect that is not in
// FOLDER (the folder the game finds its effects in), when one is given.
#include "mtlsetCompile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

bool WriteReplacing(const std::string& path, const mtlset::Bytes& bytes)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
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
    std::filesystem::path effects;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--effects") {
        effects = argv[2];
        first = 3;
    }
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: mtlset [--effects FOLDER] OUTPUT.mtlbin ROOT DESCRIPTION...\n");
        return 2;
    }
    const std::string output = argv[first];
    const std::filesystem::path root = argv[first + 1];
    mtlset::SetWriter writer;
    bool complete = true;
    for (int i = first + 2; i < argc; ++i) {
        const std::string name = argv[i];
        std::ifstream file(root / name, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "mtlset: cannot read %s\n", (root / name).c_str());
            return 1;
        }
        std::stringstream text;
        text << file.rdbuf();
        KR::MaterialPersist reader;
        if (const char* error = mtlset::ReadDescription(text.str(), reader)) {
            std::fprintf(stderr, "mtlset: %s: %s\n", name.c_str(), error);
            return 1;
        }
        if (!reader.GetRecord().subMaterials.empty())
            std::fprintf(stderr, "mtlset: %s: sub-materials are not stored in sets\n", name.c_str());
        const std::vector<std::string> problems = mtlset::Problems(reader, effects);
        for (const std::string& problem : problems)
            std::fprintf(stderr, "mtlset: %s: %s\n", name.c_str(), problem.c_str());
        complete = complete && problems.empty();
        writer.Add(mtlset::Compile(reader.GetRecord(), name));
    }
    if (!complete)
        return 1;
    const mtlset::SetFiles files = writer.Build();
    if (!WriteReplacing(output + ".materials", files.records) || !WriteReplacing(output + ".strings", files.strings) ||
        !WriteReplacing(output, files.index)) {
        std::fprintf(stderr, "mtlset: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

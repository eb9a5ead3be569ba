// kpk: makes, lists and unpacks the engine's pack files (see tools/kpk).
#include "kpkCommands.h"

#include <iostream>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: kpk create [--codec lzss|lzis|zlib|none] PACK FOLDER\n"
                      "       kpk list PACK\n"
                      "       kpk extract PACK FOLDER\n";

struct OptionSpec {
    const char* name;
    bool takesValue;
};

// Options the commands understand, as --name or --name=value.
const std::vector<OptionSpec> kOptions = {{"codec", true}};

int Usage(const std::string& problem)
{
    std::cerr << "kpk: " << problem << "\n" << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Every file of a pack passes through a buffer taken on a worker and given back on the main
    // thread. Left to itself the allocator maps each large buffer afresh and hands the memory of
    // the small ones back to the system between files, so that every file's pages fault in again.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    std::vector<std::string> words;
    kpk::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.rfind("--", 0) != 0) {
            words.push_back(word);
            continue;
        }
        const size_t equals = word.find('=');
        const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& known : kOptions)
            if (name == known.name)
                spec = &known;
        if (!spec)
            return Usage("unknown option " + word);
        // A value may also follow as the next word: --codec lzss.
        if (spec->takesValue && equals == std::string::npos && i + 1 < argc) {
            options[name] = argv[++i];
            continue;
        }
        if (spec->takesValue != (equals != std::string::npos))
            return Usage(spec->takesValue ? "the option --" + name + " needs a value"
                                          : "the option --" + name + " takes no value");
        options[name] = equals == std::string::npos ? "" : word.substr(equals + 1);
    }

    const std::string command = words.empty() ? "" : words[0];
    bool done;
    if (command == "create" && words.size() == 3)
        done = kpk::CreatePack(words[1], words[2], options);
    else if (command == "list" && words.size() == 2)
        done = kpk::ListPack(words[1], options);
    else if (command == "extract" && words.size() == 3)
        done = kpk::ExtractPack(words[1], words[2], options);
    else
        return Usage(command.empty() ? "no command" : "wrong use of " + command);
    return done ? 0 : 1;
}

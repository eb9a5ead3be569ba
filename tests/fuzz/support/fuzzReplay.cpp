// Runs a fuzz target without libFuzzer, as the test suite does: every file of the corpus folders
// given, then mutations of them (changed bits and bytes, cuts, insertions, repeats and splices)
// drawn from a fixed seed until the time budget is spent. A crash or a sanitizer report fails the
// run; the same corpus, -seed and -rounds replay it.
//   fuzz_NAME [-seconds=N] [-seed=N] [-rounds=N] CORPUS...
#include "support/TestFolder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

void Mutate(Bytes& input, const std::vector<Bytes>& corpus, std::mt19937& random)
{
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
        const size_t at = input.empty() ? 0 : random() % input.size();
        switch (random() % 7) {
        case 0:
            if (!input.empty())
                input[at] ^= uint8_t(1u << (random() % 8));
            break;
        case 1:
            if (!input.empty())
                input[at] = uint8_t(random());
            break;
        case 2: input.resize(at); break;
        case 3: input.insert(input.begin() + long(at), uint8_t(random())); break;
        case 4: {
            // A 32-bit field set to a value that bounds checks must stand up to.
            static const uint32_t kValues[] = {0,      1,      0x7F,       0x80,       0xFF,      0x7FFF,
                                               0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
            const uint32_t value = kValues[random() % std::size(kValues)];
            for (size_t i = 0; i < 4 && at + i < input.size(); ++i)
                input[at + i] = uint8_t(value >> (8 * i));
            break;
        }
        case 5:
            if (!input.empty()) {
                const size_t length = std::min<size_t>(1 + random() % 64, input.size() - at);
                const Bytes piece(input.begin() + long(at), input.begin() + long(at + length));
                input.insert(input.begin() + long(at), piece.begin(), piece.end());
            }
            break;
        default: {
            const Bytes& other = corpus[random() % corpus.size()];
            if (!other.empty()) {
                const size_t from = random() % other.size();
                input.resize(at);
                input.insert(input.end(), other.begin() + long(from), other.end());
            }
            break;
        }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 2;
    uint32_t seed = 20261212;
    uint64_t rounds = UINT64_MAX;
    std::vector<Bytes> corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("-seconds=", 0) == 0)
            seconds = std::atof(arg.c_str() + 9);
        else if (arg.rfind("-seed=", 0) == 0)
            seed = uint32_t(std::strtoul(arg.c_str() + 6, nullptr, 10));
        else if (arg.rfind("-rounds=", 0) == 0)
            rounds = std::strtoull(arg.c_str() + 8, nullptr, 10);
        else {
            // The program works in a folder of its own: a corpus named on the command line is
            // where the caller stood.
            const std::filesystem::path path = testsupport::StartingFolder() / arg;
            std::vector<std::filesystem::path> files;
            if (std::filesystem::is_directory(path)) {
                for (const auto& entry : std::filesystem::directory_iterator(path))
                    files.push_back(entry.path());
            } else {
                files.push_back(path);
            }
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                std::ifstream in(file, std::ios::binary);
                corpus.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            }
        }
    }
    if (corpus.empty()) {
        std::fprintf(stderr, "usage: %s [-seconds=N] [-seed=N] [-rounds=N] CORPUS...\n", argv[0]);
        return 2;
    }
    for (const Bytes& input : corpus)
        LLVMFuzzerTestOneInput(input.data(), input.size());
    std::mt19937 random(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint64_t round = 0;
    for (; round < rounds && std::chrono::steady_clock::now() < end; ++round) {
        Bytes input = corpus[random() % corpus.size()];
        Mutate(input, corpus, random);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu corpus inputs and %llu mutations (seed %u) passed\n", corpus.size(),
                static_cast<unsigned long long>(round), seed);
    return 0;
}

// Making a pack with the pack tool beside making a gzipped tar of the same tree, each as a whole
// program run, the way content is packed. Items are files: items per second must not fall as a
// folder grows from 1,000 to 100,000 files.
#include "bench/support/benchCheck.h"
#include "support/SampleData.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Tree {
    std::string name; // the folder holding the tree
    uint32_t folders;
    uint32_t filesPerFolder;
    uint32_t fileSize;
    uint32_t Files() const { return folders * filesPerFolder; }
    fs::path FilePath(uint32_t folder, uint32_t file) const
    {
        return fs::path(name) / ("d" + std::to_string(folder)) / ("f" + std::to_string(file) + ".dat");
    }
};

// Text, mesh-like floats and random bytes in turn, as a game's content mixes them.
std::vector<uint8_t> Content(const Tree& tree, uint32_t index)
{
    switch (index % 3) {
    case 0: return testsupport::SampleText(tree.fileSize, index);
    case 1: return testsupport::SampleMesh(tree.fileSize, index);
    default: return testsupport::SampleRandom(tree.fileSize, index);
    }
}

bool PrepareTree(const Tree& tree)
{
    const fs::path marker = tree.name + ".complete";
    if (fs::exists(marker))
        return true;
    fs::remove_all(tree.name);
    for (uint32_t folder = 0, index = 0; folder < tree.folders; ++folder) {
        fs::create_directories(tree.FilePath(folder, 0).parent_path());
        for (uint32_t file = 0; file < tree.filesPerFolder; ++file, ++index) {
            const std::vector<uint8_t> bytes = Content(tree, index);
            std::ofstream(tree.FilePath(folder, file), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    std::ofstream(marker) << "done\n";
    return true;
}

// Runs a program with its arguments (no shell, its output dropped); true when it exits with status 0.
bool Run(const std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SameBytes(const fs::path& a, const std::vector<uint8_t>& expected)
{
    std::ifstream file(a, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return bytes == expected;
}

void Finish(benchmark::State& state, const Tree& tree)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * tree.Files());
    state.SetBytesProcessed(int64_t(state.iterations()) * tree.Files() * tree.fileSize);
}

void KpkCreate(benchmark::State& state, const Tree& tree, const std::string& codec)
{
    const std::string pack = tree.name + "-" + codec + ".kpk";
    for (auto _ : state)
        if (!Run({KPK_PROGRAM, "create", "--codec", codec, pack, tree.name}))
            return state.SkipWithError("kpk create failed");
    // Outside the timing: the pack must give the tree back.
    const std::string out = tree.name + "-" + codec + ".out";
    fs::remove_all(out);
    if (!Run({KPK_PROGRAM, "extract", pack, out}))
        return state.SkipWithError("kpk extract failed");
    for (uint32_t folder = 0, index = 0; folder < tree.folders; ++folder)
        for (uint32_t file = 0; file < tree.filesPerFolder; ++file, ++index)
            if (!SameBytes(fs::path(out) / tree.FilePath(folder, file).lexically_relative(tree.name),
                           Content(tree, index)))
                return state.SkipWithError(("wrong bytes extracted for file " + std::to_string(index)).c_str());
    fs::remove_all(out);
    state.counters["stored %"] = 100.0 * double(fs::file_size(pack)) / (double(tree.Files()) * tree.fileSize);
    Finish(state, tree);
}

void TarCreate(benchmark::State& state, const Tree& tree)
{
    const std::string archive = tree.name + ".tgz";
    for (auto _ : state)
        if (!Run({"/usr/bin/tar", "czf", archive, tree.name}))
            return state.SkipWithError("tar czf failed");
    if (!Run({"/usr/bin/tar", "tzf", archive}))
        return state.SkipWithError("tar cannot list its archive");
    state.counters["stored %"] = 100.0 * double(fs::file_size(archive)) / (double(tree.Files()) * tree.fileSize);
    Finish(state, tree);
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    const fs::path data = fs::absolute(argv[0]).parent_path() / (check ? "bench-kpk-check-data" : "bench-kpk-data");
    fs::create_directories(data);
    fs::current_path(data);

    // The mixed tree of the codec comparison, and single folders of small files for growth.
    static const Tree mixed = check ? Tree{"mixed", 3, 10, 20000} : Tree{"mixed", 10, 500, 20000};
    static std::vector<Tree> flat;
    for (const uint32_t files : check ? std::vector<uint32_t>{1000} : std::vector<uint32_t>{1000, 10000, 100000})
        flat.push_back(Tree{"flat-" + std::to_string(files / 1000) + "k", 1, files, 1024});
    if (!PrepareTree(mixed))
        return 1;
    for (const Tree& tree : flat)
        if (!PrepareTree(tree))
            return 1;

    for (const char* codec : {"none", "zlib", "lzis", "lzss"})
        benchmark::RegisterBenchmark((std::string("Create/kpk-") + codec + "/" + mixed.name).c_str(), KpkCreate, mixed,
                                     std::string(codec))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark(("Create/tar-czf/" + mixed.name).c_str(), TarCreate, mixed)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const Tree& tree : flat) {
        benchmark::RegisterBenchmark(("Create/kpk-none/" + tree.name).c_str(), KpkCreate, tree, std::string("none"))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("Create/tar-czf/" + tree.name).c_str(), TarCreate, tree)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return benchcheck::RunBenchmarks(check);
}

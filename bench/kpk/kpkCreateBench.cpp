// Making a pack with the pack tool beside tar doing the same job on the same tree, each as a whole
// program run, the way content is packed: a stored pack (`--codec none`) beside `tar cf`, a zlib pack
// beside `tar -I pigz` (parallel gzip). Items are files: items per second must not fall as a folder
// grows from 1,000 to 100,000 files. The counter "cpu s" is the CPU time the program took, user and
// system, per run. Both kinds of archive are unpacked after the runs and must give the tree back.
#include "bench/support/benchCheck.h"
#include "support/SampleData.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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
// Adds the CPU seconds it took to `cpuSeconds`.
bool Run(const std::vector<std::string>& words, double& cpuSeconds)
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
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return false;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    cpuSeconds += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Run(const std::vector<std::string>& words)
{
    double ignored = 0;
    return Run(words, ignored);
}

bool SameBytes(const fs::path& a, const std::vector<uint8_t>& expected)
{
    std::ifstream file(a, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return bytes == expected;
}

// The error of a tree unpacked into `out` (its folder's content there), or empty when it holds the
// tree's bytes.
std::string CompareUnpacked(const Tree& tree, const fs::path& out)
{
    for (uint32_t folder = 0, index = 0; folder < tree.folders; ++folder)
        for (uint32_t file = 0; file < tree.filesPerFolder; ++file, ++index)
            if (!SameBytes(out / tree.FilePath(folder, file).lexically_relative(tree.name), Content(tree, index)))
                return "wrong bytes unpacked for file " + std::to_string(index);
    return {};
}

void Finish(benchmark::State& state, const Tree& tree, const fs::path& archive, double cpuSeconds)
{
    state.counters["stored %"] = 100.0 * double(fs::file_size(archive)) / (double(tree.Files()) * tree.fileSize);
    state.counters["cpu s"] = cpuSeconds / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * tree.Files());
    state.SetBytesProcessed(int64_t(state.iterations()) * tree.Files() * tree.fileSize);
}

void KpkCreate(benchmark::State& state, const Tree& tree, const std::string& codec)
{
    const std::string pack = tree.name + "-" + codec + ".kpk";
    double cpu = 0;
    for (auto _ : state)
        if (!Run({KPK_PROGRAM, "create", "--codec", codec, pack, tree.name}, cpu))
            return state.SkipWithError("kpk create failed");
    // Outside the timing: the pack must give the tree back.
    const fs::path out = tree.name + "-" + codec + ".out";
    fs::remove_all(out);
    if (!Run({KPK_PROGRAM, "extract", pack, out.string()}))
        return state.SkipWithError("kpk extract failed");
    const std::string error = CompareUnpacked(tree, out);
    fs::remove_all(out);
    if (!error.empty())
        return state.SkipWithError(error.c_str());
    Finish(state, tree, pack, cpu);
}

// tar with `compressor` ("" to store), as its own option -I takes it.
void TarCreate(benchmark::State& state, const Tree& tree, const std::string& compressor)
{
    const std::string archive = tree.name + (compressor.empty() ? ".tar" : ".tar.gz");
    std::vector<std::string> create{"/usr/bin/tar", "-c", "-f", archive};
    if (!compressor.empty())
        create.insert(create.end(), {"-I", compressor});
    create.push_back(tree.name);
    double cpu = 0;
    for (auto _ : state)
        if (!Run(create, cpu))
            return state.SkipWithError(("tar " + compressor + " failed").c_str());
    const fs::path out = archive + ".out";
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<std::string> extract{"/usr/bin/tar", "-x", "-f", archive, "-C", out.string()};
    if (!compressor.empty())
        extract.insert(extract.end(), {"-I", compressor});
    if (!Run(extract))
        return state.SkipWithError("tar cannot unpack its archive");
    const std::string error = CompareUnpacked(tree, out / tree.name);
    fs::remove_all(out);
    if (!error.empty())
        return state.SkipWithError(error.c_str());
    Finish(state, tree, archive, cpu);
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

    auto add = [](const std::string& name, auto&&... arguments) {
        benchmark::RegisterBenchmark(name.c_str(), arguments...)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    for (const char* codec : {"none", "zlib", "lzis", "lzss"})
        add(std::string("Create/kpk-") + codec + "/" + mixed.name, KpkCreate, mixed, std::string(codec));
    add("Create/tar-cf/" + mixed.name, TarCreate, mixed, std::string());
    add("Create/tar-pigz/" + mixed.name, TarCreate, mixed, std::string("pigz"));
    for (const Tree& tree : flat) {
        add("Create/kpk-none/" + tree.name, KpkCreate, tree, std::string("none"));
        add("Create/tar-cf/" + tree.name, TarCreate, tree, std::string());
    }
    return benchcheck::RunBenchmarks(check);
}

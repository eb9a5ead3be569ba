#include "kpkCommands.h"

#include "kpkCodec.h"
#include "kpkFileEncoder.h"
#include "kpkPackFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>
#include <vector>

namespace kpk {

namespace fs = std::filesystem;
using KSL::RCPtr;

namespace {

// The smallest directory entry: ten bytes of fields and a one-byte name.
constexpr uint64_t kSmallestEntry = 11;

struct TreeEntry {
    std::string path; // inside the pack, '/' between names
    bool folder;
};

bool Fail(const std::string& message)
{
    std::cerr << "kpk: " << message << "\n";
    return false;
}

// Every entry of the pack, parents before children. A pack cannot hold more entries than its bytes
// can store, so a damaged pack whose folders contain themselves is caught by that bound.
bool CollectTree(KSL::IFileSystem& pack, uint64_t packSize, std::vector<TreeEntry>& tree, std::string& error)
{
    const uint64_t limit = packSize / kSmallestEntry + 1;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string folder = pending.back();
        pending.pop_back();
        RCPtr<KSL::FS::IEnum> cursor;
        if (pack.Enumerate(cursor, folder.c_str())) {
            error = EngineError();
            return false;
        }
        std::vector<TreeEntry> children;
        for (; cursor->IsValid(); cursor->Next()) {
            const std::string name = cursor->GetName();
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
                error = "damaged pack: the folder \"" + folder + "\" holds the name \"" + name + "\"";
                return false;
            }
            children.push_back({cursor->GetPath(), (cursor->GetAttributes() & KSL::FS::kFolder) != 0});
        }
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            if (child->folder)
                pending.push_back(child->path);
        tree.insert(tree.end(), children.begin(), children.end());
        if (tree.size() > limit) {
            error = "damaged pack: a folder lies inside itself";
            return false;
        }
    }
    return true;
}

// Puts a file's stored form into the pack under `path`; the file was read from `path` in `sourceFolder`.
bool StoreFile(KSL::IFileSystem& pack, const std::string& path, KSL::IBlock& stored, const std::string& sourceFolder)
{
    if (pack.Exists(path.c_str()))
        return Fail(sourceFolder + '/' + path + ": another file has this name in another letter case");
    RCPtr<KSL::IBlock> file;
    if (pack.Open(file, path.c_str(), KSL::FS::kWrite | KSL::FS::kCreate | KSL::FS::kTruncate) ||
        file->SetSize(stored.GetSize()) || (stored.GetSize() && file->Write(0, stored.GetMemory(), stored.GetSize())) ||
        file->Flush())
        return Fail(path + ": " + EngineError());
    return true;
}

} // namespace

bool CreatePack(const std::string& packPath, const std::string& folder, const Options& options)
{
    CodecBlockCreator codec = nullptr;
    std::string error;
    if (options.count("codec") && !FindCodec(options.at("codec"), codec, error))
        return Fail(error);
    std::error_code failure;
    if (!fs::is_directory(folder, failure))
        return Fail(folder + ": not a folder");
    std::vector<TreeEntry> tree;
    // The walk names each entry as the folder's own text, a '/' unless that ends in one, and the path
    // inside it: taken apart as text, since a path object per file costs more than reading the file.
    const size_t prefix = folder.size() + (folder.back() == '/' ? 0 : 1);
    for (fs::recursive_directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        const bool isFolder = it->is_directory(failure);
        if (isFolder || it->is_regular_file(failure))
            tree.push_back({it->path().native().substr(prefix), isFolder});
    }
    if (failure)
        return Fail(folder + ": " + failure.message());
    // Sorted, so that one folder always gives the same pack bytes.
    std::sort(tree.begin(), tree.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });

    const std::string sourceFolder = folder.substr(0, prefix - 1);
    std::vector<std::string> sources;
    for (const TreeEntry& entry : tree)
        if (!entry.folder)
            sources.push_back(sourceFolder + '/' + entry.path);
    FileEncoder encoder(std::move(sources), codec);
    RCPtr<TemporaryFile> outer;
    RCPtr<KSL::IFileSystem> pack;
    if (!NewPack(packPath, outer, pack, error))
        return Fail(error);
    for (const TreeEntry& entry : tree) {
        if (entry.folder) {
            if (pack->CreatePath(entry.path.c_str()))
                return Fail(entry.path + ": " + EngineError());
            continue;
        }
        RCPtr<KSL::IBlock> stored;
        if (!encoder.TakeNext(stored, error))
            return Fail(error);
        if (!StoreFile(*pack, entry.path, *stored, sourceFolder))
            return false;
    }
    return SavePack(*pack, *outer, packPath, error) || Fail(error);
}

bool ListPack(const std::string& packPath, const Options&)
{
    RCPtr<KSL::IBlock> outer;
    RCPtr<KSL::IFileSystem> pack;
    std::vector<TreeEntry> tree;
    std::string error;
    if (!OpenPack(packPath, outer, pack, error))
        return Fail(error);
    if (!CollectTree(*pack, outer->GetSize(), tree, error))
        return Fail(packPath + ": " + error);
    for (const TreeEntry& entry : tree)
        std::cout << entry.path << (entry.folder ? "/" : "") << "\n";
    return true;
}

bool ExtractPack(const std::string& packPath, const std::string& folder, const Options&)
{
    RCPtr<KSL::IBlock> outer;
    RCPtr<KSL::IFileSystem> pack;
    std::vector<TreeEntry> tree;
    std::string error;
    // The whole tree is read and checked before anything is written.
    if (!OpenPack(packPath, outer, pack, error))
        return Fail(error);
    pack = DecodingView(pack);
    if (!CollectTree(*pack, outer->GetSize(), tree, error))
        return Fail(packPath + ": " + error);
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure)
        return Fail(folder + ": " + failure.message());
    for (const TreeEntry& entry : tree) {
        const fs::path target = fs::path(folder) / entry.path;
        if (entry.folder) {
            fs::create_directories(target, failure);
            if (failure)
                return Fail(target.string() + ": " + failure.message());
            continue;
        }
        RCPtr<KSL::IBlock> file;
        if (pack->Open(file, entry.path.c_str(), KSL::FS::kRead | KSL::FS::kShareRead))
            return Fail(packPath + ": " + EngineError());
        if (!ReplaceFile(target.string(), *file, error))
            return Fail(error);
    }
    return true;
}

} // namespace kpk

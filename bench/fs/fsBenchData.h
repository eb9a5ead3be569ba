#pragma once
// The file sets the file benchmarks read: each as loose files, as a pack and as a stored zip,
// generated once into a folder beside the benchmark program.
#include <cstdint>
#include <string>
#include <vector>

namespace fsbench {

struct FileSet {
    std::string name;               // also the folder of the loose files
    std::vector<std::string> files; // paths inside the set, '/' between names
    std::vector<uint32_t> sizes;
    uint64_t totalBytes = 0;
    uint32_t largest = 0;
    size_t entries = 0; // files and folders
    bool loose = true;  // also written as loose files
    std::string Pack() const { return name + ".kpk"; }
    std::string Zip() const { return name + ".zip"; }
};

// 20,000 small files, 200 large ones, and 30,000 entries for mounting and listing; `check` makes
// each a small fraction of that.
std::vector<FileSet> DescribeSets(bool check);
// Tiny files for the cost of opening one: 1,000, 10,000 and 100,000 of them in one folder ("flat")
// and spread over 1,000 folders ("wide"); packs and zips only. `check` keeps the 1,000.
std::vector<FileSet> DescribeOpenSets(bool check);
// The bytes of the set's file `index`.
std::vector<char> Content(const FileSet& set, size_t index);
// Makes the current folder hold every set (loose, pack, zip) unless an earlier run completed it.
bool PrepareSets(const std::vector<FileSet>& sets);
// Drops the set's files (pack, zip and loose) from the page cache and reads each through once in
// large pieces, so that every reader finds them cached as a first sequential read leaves them.
// False when a file cannot be read.
bool SettleInPageCache(const FileSet& set);

} // namespace fsbench

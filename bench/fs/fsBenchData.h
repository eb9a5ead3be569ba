#pragma once
// The file sets the file benchmarks read: each as loose files, as a pack and as a stored zip,
// generated once into a folder beside the benchmark program.
#include <cstdint>
#include <string>
#include <vector>

namespace fsbench {

struct FileSet {
    std::string name;                // also the folder of the loose files
    std::vector<std::string> files;  // paths inside the set, '/' between names
    std::vector<uint32_t> sizes;
    uint64_t totalBytes = 0;
    uint32_t largest = 0;
    size_t entries = 0;              // files and folders
    std::string Pack() const { return name + ".kpk"; }
    std::string Zip() const { return name + ".zip"; }
};

// 20,000 small files, 200 large ones, and 30,000 entries for mounting and listing.
std::vector<FileSet> DescribeSets();
// Makes the current folder hold every set (loose, pack, zip) unless an earlier run completed it.
bool PrepareSets(const std::vector<FileSet>& sets);

} // namespace fsbench

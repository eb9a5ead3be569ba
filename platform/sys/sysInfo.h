#pragma once
#include <cstdint>
#include <string>

namespace plat {

struct CpuDescription {
    std::string vendor; // e.g. "GenuineIntel"; empty when unknown
    std::string name;   // the processor's marketing name; empty when unknown
    uint32_t mhz = 0;
};
CpuDescription DescribeCpu();

int ProcessorCount();

struct MemoryStatus {
    uint64_t totalPhysical = 0;
    int loadPercent = 0; // share of physical memory in use
};
MemoryStatus QueryMemory();

// Free bytes available to the user on the file system holding `path`; 0 when unknown.
uint64_t FreeDiskBytes(const char* path);

struct OsDescription {
    std::string name;    // kernel name, e.g. "Linux"
    std::string release; // kernel release
    std::string version; // kernel build text
    int major = 0, minor = 0, patch = 0;
};
OsDescription DescribeOs();

// Seconds since the epoch at which this executable was built.
int64_t BuildTimestamp();

} // namespace plat

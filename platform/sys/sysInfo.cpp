/*
 * Describes the machine and the build from /proc, system calls and the compiler's date macros. The
 * queries are independent, share no state and can be called in any order. When a source cannot be
 * read, the result keeps its defaults (empty text, 0, or one processor) and no error is raised.
 */
#include "platform/sys/sysInfo.h"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

namespace plat {

// /proc/cpuinfo pads its keys with tabs before the colon, so they match plain names only once
// trimmed. Blank text gives an empty string.
static std::string Trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t");
    const size_t end = text.find_last_not_of(" \t\r\n");
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

CpuDescription DescribeCpu()
{
    CpuDescription cpu;
    std::ifstream file("/proc/cpuinfo");
    std::string line;
    while (std::getline(file, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, colon));
        const std::string value = Trim(line.substr(colon + 1));
        // The file repeats these lines for each processor; testing for a field still unset keeps
        // the first one's values.
        if (key == "vendor_id" && cpu.vendor.empty())
            cpu.vendor = value;
        else if (key == "model name" && cpu.name.empty())
            cpu.name = value;
        else if (key == "cpu MHz" && cpu.mhz == 0)
            cpu.mhz = uint32_t(atof(value.c_str()));
        if (line.empty() && !cpu.vendor.empty())
            break;
    }
    return cpu;
}

int ProcessorCount()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; the result is at least 1, so it can serve as a thread count or
    // divisor.
    return n > 0 ? int(n) : 1;
}

MemoryStatus QueryMemory()
{
    MemoryStatus status;
    struct sysinfo info;
    if (sysinfo(&info) != 0)
        return status;
    // The kernel counts memory in units of mem_unit bytes. Widening to 64 bits before multiplying
    // keeps large totals from overflowing.
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    status.totalPhysical = uint64_t(info.totalram) * unit;
    const uint64_t available = (uint64_t(info.freeram) + uint64_t(info.bufferram)) * unit;
    // With 16 GB in total and 4 GB available this is 100 - 25 = 75. The test avoids dividing by
    // zero.
    if (status.totalPhysical)
        status.loadPercent = int(100 - available * 100 / status.totalPhysical);
    return status;
}

uint64_t FreeDiskBytes(const char* path)
{
    struct statvfs fs;
    if (statvfs(path, &fs) != 0)
        return 0;
    // f_bavail leaves out the blocks reserved for the superuser, and is counted in f_frsize units,
    // not f_bsize.
    return uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
}

OsDescription DescribeOs()
{
    OsDescription os;
    struct utsname name;
    if (uname(&name) != 0)
        return os;
    os.name = name.sysname;
    os.release = name.release;
    os.version = name.version;
    // "6.8.0-45-generic" gives 6, 8 and 0. Numbers that do not parse stay 0.
    sscanf(name.release, "%d.%d.%d", &os.major, &os.minor, &os.patch);
    return os;
}

// __DATE__ and __TIME__ of this file stand in for the link time stamp an executable format would
// carry; the file is rebuilt with the library, which is close enough for naming logs.
int64_t BuildTimestamp()
{
    static const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    char month[4] = {};
    int day = 1, year = 1970, hour = 0, minute = 0, second = 0;
    sscanf(__DATE__, "%3s %d %d", month, &day, &year);
    sscanf(__TIME__, "%d:%d:%d", &hour, &minute, &second);
    const char* found = strstr(months, month);
    tm t{};
    t.tm_year = year - 1900;
    // "Mar" is found at offset 6, and 6 / 3 = 2 is March in tm's months from 0.
    t.tm_mon = found ? int(found - months) / 3 : 0;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Lets mktime work out whether daylight saving applied on that date.
    t.tm_isdst = -1;
    return int64_t(mktime(&t));
}

} // namespace plat

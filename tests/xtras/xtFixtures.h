// Files the plug-in tests are made of: a fresh work folder per test, cabinets written by hand (for
// names and attributes no packer would write) or by gcab, ZIP archives, and a plug-in behind a host.
#pragma once

#include "xtras/host/xhPlugin.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xtratest {

namespace fs = std::filesystem;

// A folder of its own for the running test, emptied first.
fs::path WorkFolder();

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& bytes);

struct CabinetEntry {
    std::string name; // as stored, with '\' separators
    std::string data;
    uint16_t attributes = 0x20;
    int year = 2001, month = 2, day = 3, hour = 4, minute = 5, second = 6;
};
// An uncompressed cabinet of one folder.
std::string StoredCabinet(const std::vector<CabinetEntry>& entries);
// A set of two uncompressed cabinets, `firstName` then `secondName`, sharing one folder: `first` lies
// in the first cabinet, `spanning` starts there with its first `spanningBytesInFirst` bytes and ends
// in the second (a folder goes on into the next cabinet only with the files that span). The folder
// is one block, split where the first cabinet ends, so the two files stay below 32 KB.
std::pair<std::string, std::string> StoredCabinetPair(const CabinetEntry& first, const CabinetEntry& spanning,
                                                      size_t spanningBytesInFirst, const std::string& firstName,
                                                      const std::string& secondName);

// A cabinet made by gcab (compressed) from the files under `folder`; empty when gcab is missing.
fs::path GcabCabinet(const fs::path& folder, const std::vector<std::string>& files, const fs::path& cabinet);

struct ZipEntry {
    std::string name;
    std::string data;
    bool deflate = false;
    bool descriptor = false; // CRC and sizes follow the data, the local header leaves them zero
};
std::string ZipArchive(const std::vector<ZipEntry>& entries);
// True when unzip finds the archive sound, or when unzip is not installed.
bool ZipTestsClean(const fs::path& archive);

// A plug-in loaded through the host, with a stage whose cast "Internal" has the member "Progress"
// answering the handler "onFile".
std::unique_ptr<xtrahost::Plugin> LoadPlugin(const char* path);

// Calls a handler by name with texts typed by the method table and answers the result as a text.
std::string CallText(xtrahost::Plugin& plugin, const std::string& name, const std::vector<std::string>& args);

} // namespace xtratest

// The header cache files: a "*.hdrbin" name container, whose values index the 128-byte records of
// its ".headers" companion. Both come from outside and are checked before anything is used.
#include "KR/dev/textures/krDDSHeaderManager.h"

#include "KR/dev/textures/krTextureFiles.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/fs/fsGlobal.h"

#include <cstring>
#include <string>
#include <vector>

namespace KR {

namespace {
constexpr size_t kContainerHeader = 32;
constexpr size_t kCompanionHeader = 8;

uint32_t ReadU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

struct NamedRecord {
    std::string name;
    uint32_t record;
};

// The names and values of a container; false when any count or offset leaves the file.
bool ParseNameContainer(const std::vector<uint8_t>& bytes, std::vector<NamedRecord>& names)
{
    if (bytes.size() < kContainerHeader || std::memcmp(bytes.data(), " VSS", 4) != 0)
        return false;
    const uint64_t count = ReadU32(bytes.data() + 8);
    const uint64_t stringsAt = kContainerHeader + 12 * count;
    if (stringsAt > bytes.size())
        return false;
    const uint8_t* offsets = bytes.data() + kContainerHeader + 4 * count;
    const uint8_t* values = bytes.data() + kContainerHeader + 8 * count;
    const char* strings = reinterpret_cast<const char*>(bytes.data() + stringsAt);
    const size_t stringBytes = bytes.size() - size_t(stringsAt);
    names.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t offset = ReadU32(offsets + 4 * i);
        if (offset >= stringBytes)
            return false;
        const size_t length = strnlen(strings + offset, stringBytes - offset);
        if (offset + length == stringBytes)
            return false; // no terminator before the end of the file
        names.push_back({std::string(strings + offset, length), ReadU32(values + 4 * i)});
    }
    return true;
}

// The cache is keyed by the DDS file a TGA name was converted to.
std::string WithDDSExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && strcasecmp(name.c_str() + dot + 1, "tga") == 0)
        return name.substr(0, dot + 1) + "dds";
    return name;
}
} // namespace

void CDDSHeaderManager::LoadCacheFolder(const char* folder)
{
    std::vector<std::string> paths;
    KSL::FS::ListFiles(folder, paths, "*.hdrbin");
    for (const std::string& path : paths)
        LoadCacheFile(path.c_str());
}

void CDDSHeaderManager::LoadCacheFile(const char* containerPath)
{
    std::vector<uint8_t> container;
    std::vector<NamedRecord> names;
    if (ReadWholeTextureFile(containerPath, container) || !ParseNameContainer(container, names)) {
        KSL_ERROR(KSL::g_catKR, "Failed parsing of DDS header SSV %s", containerPath);
        return;
    }
    const std::string companionPath = std::string(containerPath) + ".headers";
    if (!KSL::FS::Exists(companionPath.c_str()))
        return;
    std::vector<uint8_t> companion;
    if (ReadWholeTextureFile(companionPath.c_str(), companion))
        return;
    if (companion.size() < kCompanionHeader || std::memcmp(companion.data(), "RDHT", 4) != 0 ||
        ReadU32(companion.data() + 4) != 0) {
        KSL_ERROR(KSL::g_catKR, "Invalid header of DDS headers file %s", companionPath.c_str());
        return;
    }
    const size_t records = (companion.size() - kCompanionHeader) / kDDSHeaderSize;
    for (size_t i = 0; i < records && i < names.size(); ++i) {
        const KSL::StrID path = m_table.ResolvePath(WithDDSExtension(names[i].name).c_str());
        if (path == KSL::g_EmptyStrID || names[i].record >= records)
            continue;
        // A record that is not a DDS header says nothing and is left out.
        AddHeader(companion.data() + kCompanionHeader + size_t(names[i].record) * kDDSHeaderSize, kDDSHeaderSize, path);
    }
}

} // namespace KR

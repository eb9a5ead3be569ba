/*
 * Feeds an engine file to the model layer's reader and returns the parsed model, or null after
 * logging the reason.
 */
#include "KR/dev/models/krGrannyReader.h"

#include "KR/dev/models/krGrannyMesh.h"
#include "KSL/core/crDebug.h"
#include "KSL/fs/fsInterfaces.h"

#include <limits>
#include <string>

namespace KR {

GrannyReader::GrannyReader(KSL::IBlock* file) : m_file(file) {}

size_t GrannyReader::Read(uint64_t position, size_t count, void* destination)
{
    if (!m_file || position > std::numeric_limits<uint32_t>::max() || count > std::numeric_limits<uint32_t>::max())
        return 0;
    // Read returns an error text, or null on success. The result is therefore all or nothing:
    // either the full count or 0, and the 32-bit casts rely on the range test above.
    if (const char* error = m_file->Read(uint32_t(position), destination, uint32_t(count))) {
        KSL_PRINTF(g_catGrMesh, "Granny file read of %zu bytes at %llu failed: %s\n", count,
                   static_cast<unsigned long long>(position), error);
        return 0;
    }
    return count;
}

plat::MdlFilePtr ReadGrannyFile(KSL::IBlock* file, const char* path)
{
    GrannyReader reader(file);
    std::string error;
    plat::MdlFilePtr info = plat::MdlReadEntireFile(reader, &error);
    if (!info)
        KSL_PRINTF(g_catGrMesh, "Granny file '%s' refused: %s\n", path, error.c_str());
    return info;
}

} // namespace KR

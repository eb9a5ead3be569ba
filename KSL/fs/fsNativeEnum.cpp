/*
 * Opening a cursor reads the whole folder into a sorted name list, so later steps touch the disk
 * just for attributes. The folder stays open for those lookups, which start from its descriptor
 * and not from the path text. Path and attributes are worked out on first request and kept until
 * Next moves on.
 */
#include "KSL/fs/fsNativeEnum.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crText.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsNativeAttributes.h"
#include "KSL/fs/fsNativeErrors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace KSL {

CNativeFS::Enum::~Enum()
{
    if (m_folder >= 0)
        close(m_folder);
}

const char* CNativeFS::Enum::Open(const NativeLocation& location, const char* folder)
{
    m_folderText = folder ? folder : "";
    if (!m_folderText.empty() && m_folderText.back() != '/')
        m_folderText += '/';
    m_statFlags = location.StatFlags();
    m_folder = openat(location.Folder(), location.Name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | location.OpenFlags());
    // closedir closes the descriptor it was given, so the listing gets a duplicate and m_folder
    // stays open for GetAttributes.
    const int listed = m_folder >= 0 ? dup(m_folder) : -1;
    // Closed however the listing ends, an allocation that throws included.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(listed >= 0 ? fdopendir(listed) : nullptr, closedir);
    if (!dir) {
        // A missing folder is a missing part of the path being listed.
        const char* kind = errno == ENOENT ? Error::PathNotFound : ErrnoToKind(errno);
        // fdopendir did not take the descriptor over, so it is closed by hand; errno has already
        // been read.
        if (listed >= 0)
            close(listed);
        return Debug::SetThreadErrorF(kind, "opendir failed for %s", folder);
    }
    while (dirent* entry = readdir(dir.get()))
        if (entry->d_name[0] != '.')
            m_names.emplace_back(entry->d_name);
    std::sort(m_names.begin(), m_names.end(), [](const std::string& a, const std::string& b) {
        // The bound reaches the terminator of the longer name, so whole names are compared. Names
        // equal but for case fall back to byte order, README before Readme, which makes the order
        // repeatable.
        const int order = StrNICmp(a.c_str(), b.c_str(), std::max(a.size(), b.size()) + 1);
        return order != 0 ? order < 0 : a < b;
    });
    return nullptr;
}

const char* CNativeFS::Enum::Next()
{
    if (!IsValid())
        return Debug::SetThreadError(Error::FileSystemError, "enum is not valid");
    ++m_index;
    m_path.clear();
    m_attributesKnown = false;
    return nullptr;
}

const char* CNativeFS::Enum::GetName()
{
    return IsValid() ? m_names[m_index].c_str() : "";
}

const char* CNativeFS::Enum::GetPath()
{
    if (!IsValid())
        return "";
    if (m_path.empty())
        m_path = m_folderText + m_names[m_index];
    return m_path.c_str();
}

uint32_t CNativeFS::Enum::GetAttributes()
{
    if (!IsValid())
        return 0;
    if (!m_attributesKnown) {
        // NativeAttributes leaves its output alone on failure, so an entry that has gone reads as
        // 0, and that answer is remembered too.
        m_attributes = 0;
        NativeAttributes(m_folder, m_names[m_index].c_str(), m_statFlags, m_attributes);
        m_attributesKnown = true;
    }
    return m_attributes;
}

} // namespace KSL

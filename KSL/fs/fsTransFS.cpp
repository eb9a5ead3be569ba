/*
 * Presents a folder of a base file system as a root by gluing a prefix to each path before passing
 * the call on. Calls that take a path go through Translate first, so a refused path never reaches
 * the base; methods that return an error text hand back the refusal, while Exists and GetSize turn
 * it into false and 0. Enumeration also works in the other direction: its cursor wraps the base's
 * and cuts the prefix off the paths that come back.
 */
#include "KSL/fs/fsTransFS.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/fs/fsPath.h"

#include <new>

namespace KSL {

// Shows the base's paths relative to the alias.
class CTransFS::Enum : public FS::IEnum, public CFSRefCounted {
public:
    Enum(size_t prefixLength, RCPtr<FS::IEnum> base) : m_prefixLength(prefixLength), m_base(std::move(base)) {}

    bool IsValid() override { return m_base->IsValid(); }
    const char* Next() override { return m_base->Next(); }
    const char* GetName() override { return m_base->GetName(); }
    uint32_t GetAttributes() override { return m_base->GetAttributes(); }
    const char* GetPath() override
    {
        // Cuts by length without comparing the text: with the prefix "data/" (5 characters)
        // "data/maps/a.xml" becomes "maps/a.xml". A path shorter than the prefix ends as an empty
        // text. The result points into the string the base returned.
        const char* path = m_base->GetPath();
        for (size_t i = 0; i < m_prefixLength && *path; ++i)
            ++path;
        return path;
    }

private:
    size_t m_prefixLength;
    RCPtr<FS::IEnum> m_base;
};

const char* CTransFS::Translate(const char* path, std::string& translated) const
{
    // The check comes before the prefix is added, since a ".." would climb out of the folder. A
    // null or empty path passes and gives the prefix itself, the folder shown as root.
    if (const char* error = CheckRelativePath(path))
        return error;
    translated = m_prefix;
    translated += path ? path : "";
    return nullptr;
}

const char* CTransFS::Open(RCPtr<IBlock>& block, const char* path, uint32_t mode)
{
    std::string translated;
    if (const char* error = Translate(path, translated))
        return error;
    return m_base->Open(block, translated.c_str(), mode);
}

const char* CTransFS::Enumerate(RCPtr<FS::IEnum>& cursor, const char* folder)
{
    std::string translated;
    if (const char* error = Translate(folder, translated))
        return error;
    RCPtr<FS::IEnum> base;
    if (const char* error = m_base->Enumerate(base, translated.c_str()))
        return error;
    // An enumerator that cannot be allocated is no enumerator, and the call still succeeds: the
    // folder reads as empty.
    cursor = new (std::nothrow) Enum(m_prefix.size(), std::move(base));
    return nullptr;
}

bool CTransFS::Exists(const char* path)
{
    std::string translated;
    // Translate returns null on success, and must run first because it fills the text handed to
    // the base.
    return !Translate(path, translated) && m_base->Exists(translated.c_str());
}

uint32_t CTransFS::GetSize(const char* path)
{
    std::string translated;
    // 0 is also the answer for a refused path, so it does not prove that the file exists and is
    // empty.
    return Translate(path, translated) ? 0 : m_base->GetSize(translated.c_str());
}

const char* CTransFS::Delete(const char* path)
{
    std::string translated;
    if (const char* error = Translate(path, translated))
        return error;
    return m_base->Delete(translated.c_str());
}

// Both names are checked before the base is called, so a refused target leaves the source
// untouched.
const char* CTransFS::TranslatePair(const char* oldPath, const char* newPath, std::string& from, std::string& to) const
{
    if (const char* error = Translate(oldPath, from))
        return error;
    return Translate(newPath, to);
}

const char* CTransFS::Rename(const char* oldPath, const char* newPath)
{
    std::string from, to;
    if (const char* error = TranslatePair(oldPath, newPath, from, to))
        return error;
    return m_base->Rename(from.c_str(), to.c_str());
}

const char* CTransFS::Replace(const char* oldPath, const char* newPath)
{
    std::string from, to;
    if (const char* error = TranslatePair(oldPath, newPath, from, to))
        return error;
    return m_base->Replace(from.c_str(), to.c_str());
}

const char* CTransFS::GetAttributes(uint32_t& attributes, const char* path)
{
    std::string translated;
    if (const char* error = Translate(path, translated))
        return error;
    return m_base->GetAttributes(attributes, translated.c_str());
}

const char* CTransFS::SetAttributes(const char* path, uint32_t set, uint32_t clear)
{
    std::string translated;
    if (const char* error = Translate(path, translated))
        return error;
    return m_base->SetAttributes(translated.c_str(), set, clear);
}

const char* CTransFS::CreatePath(const char* folder)
{
    std::string translated;
    if (const char* error = Translate(folder, translated))
        return error;
    return m_base->CreatePath(translated.c_str());
}

const char* CTransFS::Reserved9(const char* path, uint32_t a, uint32_t b)
{
    std::string translated;
    if (const char* error = Translate(path, translated))
        return error;
    return m_base->Reserved9(translated.c_str(), a, b);
}

const char* CTransFS::GetProperty(const char* path, StrID name, RCPtr<IBlock>& value)
{
    std::string translated;
    if (const char* error = Translate(path, translated))
        return error;
    // The value comes back as the base gives it; a path inside it is not made relative to the
    // folder.
    return m_base->GetProperty(translated.c_str(), name, value);
}

const char* CTransFS::Reserved11(const char* path, uint32_t a, uint32_t b)
{
    std::string translated;
    if (const char* error = Translate(path, translated))
        return error;
    return m_base->Reserved11(translated.c_str(), a, b);
}

const char* CTransFS::SetListener(const char* path, uint32_t a, RCPtr<IRefCounted> listener)
{
    std::string translated;
    if (const char* error = Translate(path, translated))
        return error;
    return m_base->SetListener(translated.c_str(), a, std::move(listener));
}

const char* CTransFS::Flush()
{
    return m_base->Flush();
}

RCPtr<IFileSystem> CTransFS::GetBaseFS()
{
    // Paths given to the returned file system need the prefix, and this class no longer holds them
    // to the folder.
    return m_base;
}

void CreateTransFS(RCPtr<ITransFS>& fs, const char* prefix, RCPtr<IFileSystem> base)
{
    // A failed allocation leaves fs null, so the caller has to test it. The base must not be null,
    // since the calls above use it unchecked.
    fs = new (std::nothrow) CTransFS(prefix, std::move(base));
}

} // namespace KSL

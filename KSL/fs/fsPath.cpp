/*
 * Checks, rewrites and splits paths purely as text, without asking the file system whether
 * anything exists. ValidateFileName refuses foreign roots, converts separators and then tests one
 * component after another, stopping at the first refusal. CheckRelativePath asks a different
 * question, whether a path could leave its root, so passing one check says nothing about the
 * other. The splitting helpers validate nothing.
 */
#include "KSL/fs/fsPath.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crText.h"
#include "KSL/core/crThreadError.h"

#include <cctype>
#include <cstring>

namespace KSL {

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A root that names something outside this system's tree: "X:", "game:" or "cache:" standing alone
// or before a separator, or a network share.
bool HasForeignRoot(const char* path)
{
    if (path[0] == '\\' && path[1] == '\\')
        return true;
    // Called only after the text before it has matched, so the index never runs past the
    // terminator. "C:foo" is no root here; ValidateFileName refuses it later for its ':'.
    auto rootNamed = [path](size_t length) { return path[length] == '\0' || IsSeparator(path[length]); };
    if (isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && rootNamed(2))
        return true;
    return (StrNICmp(path, "game:", 5) == 0 && rootNamed(5)) || (StrNICmp(path, "cache:", 6) == 0 && rootNamed(6));
}

// How much of the start the component scan has to skip: in "/a" the '/' would otherwise count as
// part of the first name and be refused.
size_t RootPrefixLength(const char* path)
{
    if (path[0] == '/')
        return 1;
    if (path[0] == '.' && path[1] == '/')
        return 2;
    if (path[0] == '.' && path[1] == '.' && path[2] == '/')
        return 3;
    return 0;
}

bool IsRefusedChar(unsigned char c)
{
    return c < 32 || strchr("\"*/:<>?\\|", c) != nullptr;
}

} // namespace

bool IsReservedWinName(const char* begin, const char* end)
{
    const char* dot = static_cast<const char*>(memchr(begin, '.', size_t(end - begin)));
    // Only the part before the first dot counts, and its exact length picks the candidates:
    // "con.tar.gz" has length 3 and is reserved, "console" has 7 and is not.
    const size_t length = size_t((dot ? dot : end) - begin);
    auto is = [begin](const char* name) { return StrNICmp(begin, name, strlen(name)) == 0; };
    switch (length) {
    case 3: return is("CON") || is("PRN") || is("AUX") || is("NUL");
    case 4: return (is("COM") || is("LPT")) && begin[3] >= '1' && begin[3] <= '9';
    case 6: return is("CLOCK$");
    default: return false;
    }
}

bool FindInvalidFileChar(size_t length, const char* text, size_t* index)
{
    for (size_t i = 0; i < length; ++i)
        if (IsRefusedChar(static_cast<unsigned char>(text[i]))) {
            if (index)
                *index = i;
            return true;
        }
    return false;
}

std::string ValidateFileName(const char* path, const char*& error)
{
    error = nullptr;
    std::string copy(path ? path : "");
    if (copy.empty())
        return copy;
    if (HasForeignRoot(path)) {
        error = Debug::SetThreadErrorF(Error::PathNotFound, "no such root on this system: %s", path);
        return {};
    }
    const size_t prefix = RootPrefixLength(path);
    for (char& c : copy)
        if (c == '\\')
            c = '/';

    const size_t length = copy.size();
    for (size_t pos = prefix; pos < length;) {
        // Searching from pos + 1 makes each component at least one character long, so the index
        // componentLength - 1 below is valid.
        size_t end = copy.find('/', pos + 1);
        if (end == std::string::npos)
            end = length;
        const char* component = copy.data() + pos;
        const size_t componentLength = end - pos;
        size_t bad = 0;
        // Separators were replaced one for one, so the offset in the copy also finds the character
        // in the caller's text.
        if (FindInvalidFileChar(componentLength, component, &bad))
            error = Debug::SetThreadErrorF(Error::InvalidChar, "file %s, char %c", path, path[pos + bad]);
        else if (end == length && component[componentLength - 1] == '.')
            error = Debug::SetThreadErrorF(Error::EndsWithDot, "file %s", path);
        else if (component[0] == ' ' || component[componentLength - 1] == ' ')
            error = Debug::SetThreadErrorF(Error::BeginsWithSpace, "file %s", path);
        else if (IsReservedWinName(component, component + componentLength))
            error = Debug::SetThreadErrorF(Error::ReservedWinName, "file %s", path);
        if (error)
            return {};
        for (pos = end; pos < length && copy[pos] == '/'; ++pos) {}
    }
    return copy;
}

std::string ToForwardSlashes(const char* path)
{
    std::string copy(path ? path : "");
    const size_t keep = copy.compare(0, 2, "\\\\") == 0 ? 2 : 0;
    for (size_t i = keep; i < copy.size(); ++i)
        if (copy[i] == '\\')
            copy[i] = '/';
    return copy;
}

// Reads at r and writes at w in the same buffer; w never passes r, so nothing unread is
// overwritten. For "a/b/../c" the ".." moves r to the slash before "c" and w back to the slash
// after "a", giving "a/c".
void NormalizePath(char* path)
{
    size_t r = 0;
    size_t w = 0;
    for (;;) {
        while (path[r] == '/') {
            while (path[r + 1] == '/')
                ++r;
            if (path[r + 1] == '.' && path[r + 2] == '/') {
                r += 2;
                continue;
            }
            if (path[r + 1] == '.' && path[r + 2] == '.' && path[r + 3] == '/') {
                r += 3;
                // "/../a" has nothing to step back over, so w stays at 0 and the result is "/a".
                if (w > 0)
                    for (--w; w > 0 && path[w] != '/'; --w) {}
                continue;
            }
            break;
        }
        path[w] = path[r];
        if (!path[r])
            return;
        ++w;
        ++r;
    }
}

bool GetParentFolder(std::string& path)
{
    size_t last = path.find_last_of("/\\");
    if (last == std::string::npos)
        return false;
    if (last + 1 == path.size()) {
        // Without dropping a final separator, "a/b/" would be its own parent; this way it gives
        // "a/".
        path.pop_back();
        last = path.find_last_of("/\\");
        if (last == std::string::npos)
            return false;
    }
    path.resize(last + 1);
    return true;
}

void SplitFileName(const char* path, std::string& folder, std::string& name)
{
    folder.clear();
    name.clear();
    if (!path || !*path)
        return;
    const char* slash = strrchr(path, '/');
    if (slash) {
        folder.assign(path, slash);
        name = slash + 1;
    } else {
        name = path;
    }
}

void SplitPath(const char* path, std::string& folder, std::string& name, std::string& extension)
{
    extension.clear();
    SplitFileName(path, folder, name);
    // Searched in the name alone, so dots in folders do not count: "v1.2/a.tar.gz" gives "a.tar"
    // and "gz", and ".cfg" gives an empty name.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        extension = name.substr(dot + 1);
        name.resize(dot);
    }
}

const char* CheckRelativePath(const char* path)
{
    if (!path)
        return nullptr;
    const bool absolute = IsSeparator(path[0]) || strchr(path, ':') != nullptr;
    bool climbs = false;
    for (const char* p = path; *p && !climbs;) {
        const char* end = p;
        while (*end && !IsSeparator(*end))
            ++end;
        // Only an exact ".." counts, so "..a" passes, but "a/../b" is refused even though it would
        // end up inside.
        climbs = end - p == 2 && p[0] == '.' && p[1] == '.';
        p = *end ? end + 1 : end;
    }
    if (absolute || climbs)
        return Debug::SetThreadErrorF(Error::AccessDenied, "path leaves its root: %s", path);
    return nullptr;
}

} // namespace KSL

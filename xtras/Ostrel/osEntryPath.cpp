/*
 * Turns names stored in a cabinet, and the caller's target folder, into pieces for POSIX paths. It
 * works on the text alone and accepts both kinds of slash.
 */
#include "xtras/Ostrel/osEntryPath.h"

namespace ostrel {

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

} // namespace

bool SplitEntryName(const std::string& name, std::vector<std::string>& parts)
{
    parts.clear();
    if (name.empty() || name.find(':') != std::string::npos) {
        return false;
    }
    std::string part;
    // Runs one step past the end so that the last part is stored by the same branch: "a\b" gives
    // "a" and "b", while "a\" ends in an empty part and is refused.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !IsSeparator(name[i])) {
            part += name[i];
            continue;
        }
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        parts.push_back(part);
        part.clear();
    }
    return true;
}

std::string EntryBaseName(const std::string& name)
{
    size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string TargetFolder(std::string folder)
{
    for (char& c : folder) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::string Latin1ToUtf8(const std::string& text)
{
    std::string out;
    // Unsigned, since a negative char would pass the ASCII test below.
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            // For example, 0xE9 becomes 0xC3 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace ostrel

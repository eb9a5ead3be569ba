// Where a cabinet entry may be written: its name as the cabinet gives it, made relative to the target
// folder. Names that would leave the folder (absolute, drive or stream names, "." or ".." parts,
// empty parts) are refused.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

// The entry's folders and its file name, or false when the name is refused.
bool SplitEntryName(const std::string& name, std::vector<std::string>& parts);

// The entry's name without its folders.
std::string EntryBaseName(const std::string& name);

// The target folder as the caller gives it, with '/' separators and a trailing '/' when not empty.
std::string TargetFolder(std::string folder);

// Names read as ISO-8859-1 when the cabinet does not mark them UTF-8.
std::string Latin1ToUtf8(const std::string& text);

} // namespace ostrel

#pragma once
// The commands of the pack tool. Each reports its failure on stderr and returns false.
#include <map>
#include <string>

namespace kpk {

// Options given as --name or --name=value, for commands that take any.
using Options = std::map<std::string, std::string>;

bool CreatePack(const std::string& packPath, const std::string& folder, const Options& options);
bool ListPack(const std::string& packPath, const Options& options);
bool ExtractPack(const std::string& packPath, const std::string& folder, const Options& options);

} // namespace kpk

#pragma once
// The lines that name a mesh file the game cannot draw: each name once, since the mesh caches keep no
// failures and ask again for every object that needs the file.
#include <string>

namespace KR {

void ReportMissingMesh(const std::string& name);
// `reason` says what is wrong with the file's contents.
void ReportDamagedMesh(const std::string& name, const std::string& reason);

} // namespace KR

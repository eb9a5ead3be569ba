#pragma once
// Mesh files are outside input: an index past the mesh's vertices would draw from memory the mesh
// does not own, so a loader refuses the file instead.
#include <cstdint>
#include <vector>

namespace KR {

// True when every index names one of `vertexCount` vertices; otherwise logs the first stray index
// against the mesh's kind and name ("StaticMesh", "foo.msh") and returns false.
bool IndicesWithinVertices(const std::vector<uint16_t>& indices, uint32_t vertexCount, const char* kind,
                           const char* name);

} // namespace KR

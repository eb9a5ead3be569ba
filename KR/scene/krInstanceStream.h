#pragma once
// Instanced drawing's per-slot instance stream and its shared staging buffer. Stands in until the
// instance stream is built: no queue writes instance data (instancing is off), so an upload finds
// nothing to send; it keeps the staging buffer the engine allocates and its peak use.
#include <cstddef>

namespace KR {

constexpr size_t kInstanceStagingBytes = 786432;

class InstStreamData {
public:
    // Render thread, once per drawn frame, after the slot's queues are prepared.
    void Upload() {}
};

// The engine's PostInit: the vertex declaration shared by instanced draws and the staging buffer.
void CreateInstancingDeclaration();
void ReleaseInstancingDeclaration();
void AllocateInstanceStaging();
// Frees the staging buffer and reports its peak use on the "Debug" category.
void ReleaseInstanceStaging();
bool HasInstanceStaging();

} // namespace KR

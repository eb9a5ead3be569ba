#pragma once
// What the model layer holds right now, for the renderer's statistics report.
#include <cstdint>

namespace plat {

struct MdlModel;

struct MdlStats {
    int allocCount = 0;           // live files, instances, poses, controls and bindings
    int64_t allocBytes = 0;       // their approximate bytes
    int instanceCount = 0;        // live model instances
    int maxInstancesPerModel = 0; // most live instances of one model
    int boneCount = 0;            // bones of all live instances
    int maxBonesPerModel = 0;     // most bones of an instanced model
};

MdlStats MdlCaptureCurrentStats();

// Book-keeping of the layer's own objects.
void MdlStatsAlloc(int64_t bytes);
void MdlStatsFree(int64_t bytes);
void MdlStatsAddInstance(const MdlModel& model);
void MdlStatsRemoveInstance(const MdlModel& model);

} // namespace plat

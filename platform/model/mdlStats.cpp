/*
 * Keeps running totals of the model layer's memory and live instances behind one mutex and copies
 * them into a snapshot on request. Each free or remove call is expected to undo an earlier alloc
 * or add with the same argument. Totals are stored as they change, while the per-model maxima are
 * worked out from the instance map at capture.
 */
#include "platform/model/mdlStats.h"
#include "platform/model/mdlTypes.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace plat {
namespace {

struct Counters {
    std::mutex lock;
    int allocCount = 0;
    int64_t allocBytes = 0;
    std::map<const MdlModel*, int> instancesPerModel;
    int boneCount = 0;
};

Counters& TheCounters()
{
    static Counters counters;
    return counters;
}

} // namespace

void MdlStatsAlloc(int64_t bytes)
{
    Counters& c = TheCounters();
    std::lock_guard hold(c.lock);
    ++c.allocCount;
    c.allocBytes += bytes;
}

void MdlStatsFree(int64_t bytes)
{
    Counters& c = TheCounters();
    std::lock_guard hold(c.lock);
    --c.allocCount;
    c.allocBytes -= bytes;
}

void MdlStatsAddInstance(const MdlModel& model)
{
    Counters& c = TheCounters();
    std::lock_guard hold(c.lock);
    // The key is the model's address, so removal must pass the same object, with its bone count
    // unchanged.
    ++c.instancesPerModel[&model];
    c.boneCount += int(model.skeleton.bones.size());
}

void MdlStatsRemoveInstance(const MdlModel& model)
{
    Counters& c = TheCounters();
    std::lock_guard hold(c.lock);
    auto it = c.instancesPerModel.find(&model);
    // Dropping the entry at zero keeps captures from reading bones through the pointer of a model
    // whose last instance is gone.
    if (it != c.instancesPerModel.end() && --it->second == 0)
        c.instancesPerModel.erase(it);
    c.boneCount -= int(model.skeleton.bones.size());
}

MdlStats MdlCaptureCurrentStats()
{
    Counters& c = TheCounters();
    std::lock_guard hold(c.lock);
    MdlStats stats;
    stats.allocCount = c.allocCount;
    stats.allocBytes = c.allocBytes;
    stats.boneCount = c.boneCount;
    for (const auto& [model, count] : c.instancesPerModel) {
        stats.instanceCount += count;
        stats.maxInstancesPerModel = std::max(stats.maxInstancesPerModel, count);
        stats.maxBonesPerModel = std::max(stats.maxBonesPerModel, int(model->skeleton.bones.size()));
    }
    return stats;
}

} // namespace plat

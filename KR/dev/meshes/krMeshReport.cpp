#include "KR/dev/meshes/krMeshReport.h"

#include "KSL/core/crRenderLog.h"

#include <mutex>
#include <unordered_set>

namespace KR {

namespace {

// True the first time a name is reported.
bool FirstReport(const std::string& name)
{
    struct Reported {
        std::mutex lock;
        std::unordered_set<std::string> names;
    };
    // Never destroyed: loaders on other threads may still report while static destructors run.
    static Reported* reported = new Reported;
    std::lock_guard<std::mutex> hold(reported->lock);
    return reported->names.insert(name).second;
}

} // namespace

void ReportMissingMesh(const std::string& name)
{
    if (FirstReport(name))
        KSL_ERROR(KSL::g_catKR, "Mesh '%s' is missing: no file of that name in the game's folders or packs\n",
                  name.c_str());
}

void ReportDamagedMesh(const std::string& name, const std::string& reason)
{
    if (FirstReport(name))
        KSL_ERROR(KSL::g_catKR, "Mesh '%s' is damaged: %s; what is drawn with it is not drawn\n", name.c_str(),
                  reason.c_str());
}

} // namespace KR

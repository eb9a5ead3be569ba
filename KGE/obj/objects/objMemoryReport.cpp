// How much memory the objects of the map take with and without extensions of their own, and which
// classes need those extensions: the scripts' dbgReportObjectMemory.
#include "KGE/obj/objects/objMemoryReport.h"

#include "KGE/lua/luaConsole.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/core/crDebug.h"

#include <cstdio>
#include <map>
#include <string>

namespace KGE {

namespace {

class ReportObjectMemoryEnum final : public IMapEnum {
public:
    struct Counts {
        int32_t objects = 0;
        int32_t extensions = 0;
    };

    int OnObject(GameObject* object) override
    {
        const std::string name = object->classInfo ? object->classInfo->name.c_str() : "";
        Counts& counts = byClass[name];
        ++objects;
        ++counts.objects;
        if (object->HasOwnEx()) {
            ++extensions;
            // The first extension of a class tells which of its members keep it from the default.
            if (counts.extensions++ == 0 && !GameObjectEx::IsDefault(*object->ex) && KSL::g_catDebug.enabled)
                KSL_PRINTF(KSL::g_catDebug, "(Different members in class %s)\n", name.c_str());
        }
        return kContinue;
    }

    int64_t objects = 0;
    int64_t extensions = 0;
    std::map<std::string, Counts> byClass;
};

void Log(const char* format, auto... values)
{
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    ConsoleLog(line);
}

} // namespace

void ReportObjectMemory()
{
    IRealm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    IMap* map = realm ? realm->GetMap() : nullptr;
    if (!map)
        return;
    ReportObjectMemoryEnum counted;
    map->EnumAll(counted);
    const int64_t n = counted.objects, e = counted.extensions;
    const int64_t s = sizeof(GameObject), x = sizeof(GameObjectEx);
    const int64_t saved = n * (x - 4) - e * x;
    const int64_t whole = n * (s + x - 4);
    Log("On the map there are %d objects, %d of which have Ex parts", int(n), int(e));
    Log("\tsizeof(GameObject) = %d, sizeof(GameObjectEx) = %d", int(s), int(x));
    Log("Total memory used is %d (%d for objects and %d for Ex) -- %d bytes saved (%d%%)", int(n * s + e * x),
        int(n * s), int(e * x), int(saved), int(whole ? saved * 100 / whole : 0));
    if (KSL::g_catDebug.enabled) {
        Log("Objects having Ex parts by class:");
        for (const auto& [name, counts] : counted.byClass)
            if (counts.extensions > 0)
                Log("\t\t%s - %d of %d", name.c_str(), counts.extensions, counts.objects);
    }
    // A write into the shared default extension shows against its pristine copy.
    GameObjectEx::DefaultChanged();
}

} // namespace KGE

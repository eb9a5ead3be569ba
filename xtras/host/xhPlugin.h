// The host's side of one loaded plug-in: loading it, reading its class table, registering it (which
// yields its method table), creating its script instance and calling handlers by selector or by name.
#pragma once

#include "xtras/host/xhMethodTable.h"
#include "xtras/host/xhStage.h"
#include "xtras/host/xhValueStore.h"
#include "xtras/host/xtraInterface.h"

#include <map>
#include <string>
#include <vector>

namespace xtrahost {

class Plugin {
public:
    Plugin();
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Loads, registers and creates the script instance; false with a reason otherwise.
    bool Load(const std::string& path, std::string& error);

    const std::string& RawMethodTable() const { return m_rawMethodTable; }
    const MethodTable& Methods() const { return m_methods; }
    const std::vector<XtraClassInfo>& ClassInfo() const { return m_classInfo; }

    // Runs the script interface's Call; the handler's result is left in `result` (release it).
    XtraErr CallSelector(int32_t selector, const std::vector<XtraValue>& args, XtraValue& result);

    // Calls a handler by name with texts turned into the types its table line declares. The answer of
    // Call and the result as ValueStore::Describe shows it; false with a reason when the name or an
    // argument does not fit the table.
    bool Call(const std::string& name, const std::vector<std::string>& args, XtraErr& callErr, std::string& result,
              std::string& error);

    // The plug-in's own answer whether it may be unloaded.
    XtraErr CanUnloadNow() const;
    // The script interface the host holds (null once released).
    XtraInterface* Script() const { return m_script; }
    // Gives up the script interface; its instance goes with it.
    void ReleaseScript();

    int LiveInstances() const { return int(m_instances.size()); }
    int HeldServices() const { return m_heldServices; }

    ValueStore& Values() { return m_values; }
    Stage& StageServices() { return m_stage; }

private:
    struct HostTable {
        XtraHost table;
        Plugin* plugin;
    };
    struct Instance {
        int refs;
        XtraDestroyInstance destroy;
    };
    static Plugin& From(XtraHost* self);
    bool Resolve(std::string& error);
    XtraInterface* CreateInterface(const XtraId& classId, const XtraId& interfaceId, std::string& error);
    bool Register(std::string& error);

    HostTable m_host;
    ValueStore m_values;
    Stage m_stage;
    void* m_library = nullptr;
    XtraCanUnloadNowFn m_canUnloadNow = nullptr;
    XtraGetClassFormFn m_getClassForm = nullptr;
    XtraGetInterfaceFn m_getInterface = nullptr;
    XtraGetClassInfoFn m_getClassInfo = nullptr;
    std::vector<XtraClassInfo> m_classInfo;
    std::map<void*, Instance> m_instances;
    int m_heldServices = 0;
    std::string m_rawMethodTable;
    MethodTable m_methods;
    XtraId m_scriptClass{};
    XtraInterface* m_script = nullptr;
};

} // namespace xtrahost

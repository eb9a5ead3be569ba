/*
 * Loads a plug-in library and drives it through its exported functions, while serving the
 * plug-in's own requests through a table of host callbacks. Load resolves the exports, copies the
 * class table, lets Register fetch the script class and method table, and only then creates the
 * script interface. Call turns texts into host values and goes through CallSelector to that
 * interface. Class instances are counted in m_instances, and the callbacks find their Plugin again
 * through From.
 */
#include "xtras/host/xhPlugin.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace xtrahost {

namespace {

bool SameId(const XtraId& a, const XtraId& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// The cast holds for registration and script objects alike, because both operation tables begin
// with an XtraUnknownOps.
const XtraUnknownOps& Unknown(XtraInterface* object)
{
    return *static_cast<const XtraUnknownOps*>(object->ops);
}

// The registration cache: it accepts one entry and keeps the method table put into its dictionary.
struct RegistrationCache {
    // `table` has to stay the first member, since Put casts the XtraDict pointer straight back to
    // a Dict.
    struct Dict {
        XtraDict table;
        RegistrationCache* cache;
    };
    XtraCache table;
    Dict entry;
    XtraId classId{};
    XtraId interfaceId{};
    bool added = false;
    std::string methodTable;
    bool hasMethodTable = false;

    // The callbacks are lambdas without captures, as plain C function pointers require, so they
    // reach their state only through `self`. The entry points back at this object, which therefore
    // must stay where it is while a plug-in uses it.
    RegistrationCache()
    {
        entry.cache = this;
        entry.table.Put = [](XtraDict* self, const char* key, int32_t type, const void* data, int32_t size) -> XtraErr {
            RegistrationCache* cache = reinterpret_cast<Dict*>(self)->cache;
            if (std::strcmp(key, "msgTable") != 0 || type != XTRA_DICT_MESSAGE_TABLE || size != 0) {
                return XTRA_E_WRONG_TYPE;
            }
            // The text is copied up to its NUL, so the table outlives the plug-in's own buffer.
            cache->methodTable = static_cast<const char*>(data);
            cache->hasMethodTable = true;
            return XTRA_OK;
        };
        table.AddRegistryEntry = [](XtraCache* self, XtraDict*, const XtraId* classId, const XtraId* interfaceId,
                                    XtraDict** entryDict) -> XtraErr {
            RegistrationCache* cache = reinterpret_cast<RegistrationCache*>(self);
            cache->classId = *classId;
            cache->interfaceId = *interfaceId;
            cache->added = true;
            *entryDict = &cache->entry.table;
            return XTRA_OK;
        };
    }
};
static_assert(offsetof(RegistrationCache, table) == 0, "the cache is reached from its table");

} // namespace

// Steps back from the table to the HostTable around it and reads the pointer stored there. This
// works only for the table inside m_host, not for a copy of the XtraHost.
Plugin& Plugin::From(XtraHost* self)
{
    return *reinterpret_cast<HostTable*>(reinterpret_cast<char*>(self) - offsetof(HostTable, table))->plugin;
}

// m_values is declared before m_stage, so the store exists when the stage takes its reference. The
// host table holds the address of this object, which is why a Plugin cannot be copied.
Plugin::Plugin() : m_stage(m_values)
{
    m_host.plugin = this;
    XtraHost& t = m_host.table;
    // Zeroed memory is part of the interface's promise; std::calloc also pairs with the std::free
    // that Load uses on the class table.
    t.Alloc = [](XtraHost*, size_t bytes) -> void* { return std::calloc(1, bytes); };
    t.Free = [](XtraHost*, void* memory) { std::free(memory); };
    t.QueryService = [](XtraHost* self, const XtraId* service) -> void* {
        Plugin& plugin = From(self);
        void* answer = nullptr;
        if (SameId(*service, XTRA_SERVICE_VALUES)) {
            answer = plugin.m_values.Services();
        } else if (SameId(*service, XTRA_SERVICE_STAGE)) {
            answer = plugin.m_stage.Services();
        }
        // An unknown service answers null and is not counted, so only real answers need a
        // ReleaseService.
        if (answer != nullptr) {
            ++plugin.m_heldServices;
        }
        return answer;
    };
    // Only the count changes, as both services are members that live as long as the Plugin.
    t.ReleaseService = [](XtraHost* self, void*) { --From(self).m_heldServices; };
    t.AddRefInstance = [](XtraHost* self, void* instance) { ++From(self).m_instances.at(instance).refs; };
    t.ReleaseInstance = [](XtraHost* self, void* instance) {
        Plugin& plugin = From(self);
        auto found = plugin.m_instances.find(instance);
        if (--found->second.refs == 0) {
            // The function is copied out first because erasing the entry ends its life; the memory
            // is freed only after the plug-in has torn the instance down.
            XtraDestroyInstance destroy = found->second.destroy;
            plugin.m_instances.erase(found);
            destroy(instance);
            std::free(instance);
        }
    };
}

// The script goes first, since releasing it runs plug-in code and may end the last live object. A
// plug-in that still reports objects in use stays mapped, so their code remains valid.
Plugin::~Plugin()
{
    ReleaseScript();
    if (m_library != nullptr && CanUnloadNow() == XTRA_OK) {
        dlclose(m_library);
    }
}

// `error` must be empty on entry, because its being empty is the sign that the first four symbols
// were found. If several of those are missing, the last one is named.
bool Plugin::Resolve(std::string& error)
{
    auto need = [&](const char* name) -> void* {
        void* symbol = dlsym(m_library, name);
        if (symbol == nullptr) {
            error = std::string("the plug-in does not export ") + name;
        }
        return symbol;
    };
    m_canUnloadNow = reinterpret_cast<XtraCanUnloadNowFn>(need("xtra_can_unload_now"));
    m_getClassForm = reinterpret_cast<XtraGetClassFormFn>(need("xtra_get_class_form"));
    m_getInterface = reinterpret_cast<XtraGetInterfaceFn>(need("xtra_get_interface"));
    m_getClassInfo = reinterpret_cast<XtraGetClassInfoFn>(need("xtra_get_class_info"));
    return error.empty() && need("xtra_get_class_object") != nullptr;
}

bool Plugin::Load(const std::string& path, std::string& error)
{
    // RTLD_NOW makes unresolved functions fail here rather than in a later call, and RTLD_LOCAL
    // keeps the equal export names of several plug-ins apart.
    m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr) {
        error = dlerror();
        return false;
    }
    if (!Resolve(error)) {
        return false;
    }
    XtraClassInfo* table = nullptr;
    if (XtraErr err = m_getClassInfo(&m_host.table, &table); err != XTRA_OK) {
        error = "the class table cannot be read: " + std::to_string(err);
        return false;
    }
    static const XtraId kZero{};
    // Both identifiers must be zero to end the table; a record with only one zero identifier is
    // still copied.
    for (const XtraClassInfo* record = table; !(SameId(record->classId, kZero) && SameId(record->interfaceId, kZero));
         ++record) {
        m_classInfo.push_back(*record);
    }
    std::free(table);
    if (!Register(error)) {
        return false;
    }
    // m_scriptClass is known only after Register has succeeded.
    m_script = CreateInterface(m_scriptClass, XTRA_IID_SCRIPT, error);
    return m_script != nullptr;
}

// The host holds the first reference only while the interface is being made. The interface object
// must take its own through AddRefInstance, or the instance is destroyed before this returns.
XtraInterface* Plugin::CreateInterface(const XtraId& classId, const XtraId& interfaceId, std::string& error)
{
    int32_t size = 0;
    XtraCreateInstance create = nullptr;
    XtraDestroyInstance destroy = nullptr;
    if (m_getClassForm(&classId, &size, &create, &destroy) != XTRA_OK || size <= 0) {
        error = "the plug-in does not describe a class of its own table";
        return nullptr;
    }
    void* instance = std::calloc(1, size_t(size));
    if (instance == nullptr) {
        error = "the class instance cannot be allocated";
        return nullptr;
    }
    if (XtraErr err = create(instance, &m_host.table); err != XTRA_OK) {
        std::free(instance);
        error = "the class instance cannot be created: " + std::to_string(err);
        return nullptr;
    }
    // The entry is made only after `create` succeeds, so a failed instance is freed above without
    // calling `destroy`.
    m_instances[instance] = Instance{1, destroy};
    XtraInterface* object = nullptr;
    XtraErr err = m_getInterface(instance, &m_host.table, &classId, &interfaceId, &object);
    // Dropping the host's reference before looking at `err` also cleans up the instance when no
    // interface was made.
    m_host.table.ReleaseInstance(&m_host.table, instance);
    if (err != XTRA_OK) {
        error = "the interface cannot be created: " + std::to_string(err);
        return nullptr;
    }
    return object;
}

// Uses the first registration interface in the class table and ignores later ones.
bool Plugin::Register(std::string& error)
{
    for (const XtraClassInfo& record : m_classInfo) {
        if (record.kind != XTRA_INFO_INTERFACE || !SameId(record.interfaceId, XTRA_IID_REGISTER)) {
            continue;
        }
        XtraInterface* registration = CreateInterface(record.classId, XTRA_IID_REGISTER, error);
        if (registration == nullptr) {
            return false;
        }
        RegistrationCache cache;
        XtraDict xtraDict{};
        XtraErr err =
            static_cast<const XtraRegisterOps*>(registration->ops)->Register(registration, &cache.table, &xtraDict);
        // Released before the checks so that the registration object goes on failure too; what is
        // needed is already in `cache`.
        Unknown(registration).Release(registration);
        // A plug-in may answer XTRA_OK and still leave out the entry or its table, in which case
        // the message shows 0.
        if (err != XTRA_OK || !cache.added || !cache.hasMethodTable || !SameId(cache.interfaceId, XTRA_IID_SCRIPT)) {
            error = "registration failed: " + std::to_string(err);
            return false;
        }
        m_scriptClass = cache.classId;
        m_rawMethodTable = cache.methodTable;
        m_methods = ParseMethodTable(m_rawMethodTable);
        return true;
    }
    error = "the plug-in has no registration class";
    return false;
}

// The selector is passed on unchecked, so the plug-in judges it. The arguments stay the caller's
// to release.
XtraErr Plugin::CallSelector(int32_t selector, const std::vector<XtraValue>& args, XtraValue& result)
{
    result = XtraValue{XTRA_VOID, 0, 0};
    if (m_script == nullptr) {
        return XTRA_E_NO_INTERFACE;
    }
    XtraCallInfo call{selector, int32_t(args.size()), args.data(), XtraValue{XTRA_VOID, 0, 0}};
    XtraErr err = static_cast<const XtraScriptOps*>(m_script->ops)->Call(m_script, &call);
    result = call.result;
    return err;
}

// False means the call was not made, and callErr and result are then untouched; a handler's own
// failure arrives in callErr with true. Fewer texts than declared are passed on as they are.
bool Plugin::Call(const std::string& name, const std::vector<std::string>& args, XtraErr& callErr, std::string& result,
                  std::string& error)
{
    const Method* method = m_methods.Find(name);
    if (method == nullptr) {
        error = "no handler named " + name;
        return false;
    }
    std::vector<XtraValue> values;
    bool fits = true;
    for (size_t i = 0; i < args.size() && fits; ++i) {
        // Arguments past the declared ones go as strings, and only a variadic handler accepts
        // them.
        ArgType type = i < method->args.size() ? method->args[i] : ArgType::String;
        if (i >= method->args.size() && !method->variadic) {
            error = method->name + " takes " + std::to_string(method->args.size()) + " arguments";
            fits = false;
        } else if (type == ArgType::Integer) {
            char* end = nullptr;
            // strtoll sets errno on overflow but does not clear it on success.
            errno = 0;
            long long number = std::strtoll(args[i].c_str(), &end, 0);
            // The range covers signed and unsigned 32-bit spellings: "0xFFFFFFFF" reads as
            // 4294967295 and is passed as -1. The empty text needs its own test, since strtoll
            // stops at its NUL as after a full number.
            if (args[i].empty() || *end != '\0' || errno != 0 || number < INT32_MIN || number > UINT32_MAX) {
                error = "argument " + std::to_string(i + 1) + " is not an integer: " + args[i];
                fits = false;
            } else {
                values.push_back(m_values.Integer(int32_t(uint32_t(number))));
            }
        } else {
            values.push_back(m_values.String(args[i]));
        }
    }
    if (fits) {
        XtraValue answer{};
        callErr = CallSelector(method->selector, values, answer);
        // Described before the release, which would turn the answer into a void value.
        result = m_values.Describe(answer);
        m_values.Release(answer);
    }
    // Also frees the strings made before a later argument was refused.
    for (XtraValue& value : values) {
        m_values.Release(value);
    }
    return fits;
}

// Without the resolved function no plug-in object can have been made, so unloading is allowed.
XtraErr Plugin::CanUnloadNow() const
{
    return m_canUnloadNow != nullptr ? m_canUnloadNow() : XTRA_OK;
}

// Clearing the pointer makes a second call, such as the destructor's, do nothing, and CallSelector
// then answers XTRA_E_NO_INTERFACE.
void Plugin::ReleaseScript()
{
    if (m_script != nullptr) {
        Unknown(m_script).Release(m_script);
        m_script = nullptr;
    }
}

} // namespace xtrahost

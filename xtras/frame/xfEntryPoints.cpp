// The entry points the host finds by name, the class table and the interface objects.
#include "xtras/frame/xfFrame.h"

#include <atomic>
#include <cstring>

namespace {

// Counts interface objects, not script instances: raised in xtra_get_interface, lowered when
// Release drops the last reference, and read by xtra_can_unload_now.
std::atomic<int32_t> g_liveInterfaces{0};

// What an XtraInterface pointer given to the host really points to. It holds one reference on its
// instance for as long as it lives, however many references the object itself has.
struct InterfaceObject {
    const void* ops; // first, as the host expects of every interface object
    XtraHost* host;
    void* instance;
    const XtraId* interfaceId;
    std::atomic<uint32_t> refs;
};

// The registration class keeps nothing of its own; the host still allocates an instance for it.
struct RegisterInstance {
    int32_t unused;
};

bool SameId(const XtraId& a, const XtraId& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

InterfaceObject* Self(XtraInterface* self)
{
    return reinterpret_cast<InterfaceObject*>(self);
}

XtraErr QueryInterface(XtraInterface* self, const XtraId* iid, XtraInterface** out)
{
    InterfaceObject* object = Self(self);
    if (iid == nullptr || out == nullptr) {
        return XTRA_E_NO_INTERFACE;
    }
    // An object answers for the common base interface and for its own one, and both give the same
    // pointer. The host must therefore reach any other interface through xtra_get_interface.
    if (!SameId(*iid, XTRA_IID_UNKNOWN) && !SameId(*iid, *object->interfaceId)) {
        *out = nullptr;
        return XTRA_E_NO_INTERFACE;
    }
    object->refs.fetch_add(1);
    *out = self;
    return XTRA_OK;
}

uint32_t AddRef(XtraInterface* self)
{
    return Self(self)->refs.fetch_add(1) + 1;
}

uint32_t Release(XtraInterface* self)
{
    InterfaceObject* object = Self(self);
    // fetch_sub gives the value before the subtraction, so just one caller sees the count arrive
    // at 0 and does the cleaning up.
    uint32_t left = object->refs.fetch_sub(1) - 1;
    if (left == 0) {
        // Copied out first, because both are needed after the object's memory has gone back to the
        // host. The live count falls last, so the plug-in still counts as in use while the
        // instance is being released.
        XtraHost* host = object->host;
        void* instance = object->instance;
        object->~InterfaceObject();
        host->Free(host, object);
        host->ReleaseInstance(host, instance);
        g_liveInterfaces.fetch_sub(1);
    }
    return left;
}

XtraErr Register(XtraInterface*, XtraCache* cache, XtraDict* xtraDict)
{
    const xtra::PluginDescription& plugin = xtra::ThisPlugin();
    XtraDict* entry = nullptr;
    // Only the script class is entered in the registry. The entry received here then takes the
    // method table, so a failure has to end the function before entry is used.
    XtraErr err = cache->AddRegistryEntry(cache, xtraDict, &plugin.scriptClass, &XTRA_IID_SCRIPT, &entry);
    if (err != XTRA_OK) {
        return err;
    }
    return entry->Put(entry, "msgTable", XTRA_DICT_MESSAGE_TABLE, plugin.methodTable, 0);
}

XtraErr Call(XtraInterface* self, XtraCallInfo* call)
{
    return xtra::ThisPlugin().call(Self(self)->instance, call);
}

// Both tables share the three reference functions, which work for either class because the object
// itself carries its interface id. The fourth function is what sets them apart.
const XtraRegisterOps kRegisterOps = {{QueryInterface, AddRef, Release}, Register};
const XtraScriptOps kScriptOps = {{QueryInterface, AddRef, Release}, Call};

XtraErr CreateRegister(void* instance, XtraHost*)
{
    new (instance) RegisterInstance();
    return XTRA_OK;
}

// Nothing to undo: RegisterInstance owns nothing, and its memory belongs to the host.
void DestroyRegister(void*) {}

struct ClassEntry {
    const XtraId* classId;
    const XtraId* interfaceId;
    const void* ops;
    int32_t instanceSize;
    XtraCreateInstance create;
    XtraDestroyInstance destroy;
};

constexpr int kClassCount = 2;

// Index 0 is the registration class and any other index the script class. The entry is a temporary
// copy, but its pointers lead to static data and may be kept after it is gone.
ClassEntry ClassAt(int index)
{
    const xtra::PluginDescription& plugin = xtra::ThisPlugin();
    if (index == 0) {
        return {&plugin.registerClass, &XTRA_IID_REGISTER, &kRegisterOps, int32_t(sizeof(RegisterInstance)),
                CreateRegister,        DestroyRegister};
    }
    return {&plugin.scriptClass,       &XTRA_IID_SCRIPT,    &kScriptOps,
            plugin.scriptInstanceSize, plugin.createScript, plugin.destroyScript};
}

} // namespace

extern "C" {

// Refuses every request; the host obtains classes through xtra_get_class_form and
// xtra_get_interface instead.
XTRA_EXPORT XtraErr xtra_get_class_object(const XtraId*, const XtraId*, void** out)
{
    if (out != nullptr) {
        *out = nullptr;
    }
    return XTRA_E_NO_CLASS;
}

XTRA_EXPORT XtraErr xtra_can_unload_now(void)
{
    return g_liveInterfaces.load() > 0 ? XTRA_E_IN_USE : XTRA_OK;
}

// Tells the host how much memory an instance needs and which functions build and destroy it there.
// The three outputs are left untouched when the class is unknown.
XTRA_EXPORT XtraErr xtra_get_class_form(const XtraId* classId, int32_t* instanceSize, XtraCreateInstance* create,
                                        XtraDestroyInstance* destroy)
{
    for (int i = 0; i < kClassCount; ++i) {
        ClassEntry entry = ClassAt(i);
        if (classId != nullptr && SameId(*classId, *entry.classId)) {
            *instanceSize = entry.instanceSize;
            *create = entry.create;
            *destroy = entry.destroy;
            return XTRA_OK;
        }
    }
    return XTRA_E_NO_CLASS;
}

XTRA_EXPORT XtraErr xtra_get_interface(void* instance, XtraHost* host, const XtraId* classId, const XtraId* interfaceId,
                                       XtraInterface** out)
{
    *out = nullptr;
    for (int i = 0; i < kClassCount; ++i) {
        ClassEntry entry = ClassAt(i);
        // Both ids must match the same entry, so asking for one class with the other's interface
        // fails.
        if (classId == nullptr || interfaceId == nullptr || !SameId(*classId, *entry.classId) ||
            !SameId(*interfaceId, *entry.interfaceId)) {
            continue;
        }
        void* memory = host->Alloc(host, sizeof(InterfaceObject));
        if (memory == nullptr) {
            return XTRA_E_OUT_OF_MEMORY;
        }
        // The count starts at 1, and that reference belongs to the caller, who ends it with
        // Release.
        InterfaceObject* object = new (memory) InterfaceObject{entry.ops, host, instance, entry.interfaceId, {1}};
        // Keeps the instance alive under the object; Release gives this reference back together
        // with the last one on the object.
        host->AddRefInstance(host, instance);
        g_liveInterfaces.fetch_add(1);
        *out = reinterpret_cast<XtraInterface*>(object);
        return XTRA_OK;
    }
    return XTRA_E_NO_INTERFACE;
}

XTRA_EXPORT XtraErr xtra_get_class_info(XtraHost* host, XtraClassInfo** table)
{
    static_assert(sizeof(XtraClassInfo) == 40, "class information records are 40 bytes");
    constexpr int kEntries = kClassCount * 2;
    // Two records for each class and one more: 2 * 2 + 1 = 5 records, or 200 bytes. The last stays
    // zeroed to mark the end, since no count is handed back with the table.
    auto* records = static_cast<XtraClassInfo*>(host->Alloc(host, sizeof(XtraClassInfo) * (kEntries + 1)));
    if (records == nullptr) {
        return XTRA_E_OUT_OF_MEMORY;
    }
    std::memset(records, 0, sizeof(XtraClassInfo) * (kEntries + 1));
    for (int i = 0; i < kClassCount; ++i) {
        ClassEntry entry = ClassAt(i);
        // Class i fills records 2i and 2i + 1, so the script class has records 2 and 3.
        XtraClassInfo& classRecord = records[i * 2];
        classRecord.classId = *entry.classId;
        classRecord.interfaceId = XTRA_IID_UNKNOWN;
        classRecord.kind = XTRA_INFO_CLASS;
        classRecord.instanceSize = entry.instanceSize;
        XtraClassInfo& interfaceRecord = records[i * 2 + 1];
        interfaceRecord.classId = *entry.classId;
        interfaceRecord.interfaceId = *entry.interfaceId;
        interfaceRecord.kind = XTRA_INFO_INTERFACE;
        interfaceRecord.instanceSize = entry.instanceSize;
    }
    *table = records;
    return XTRA_OK;
}

} // extern "C"

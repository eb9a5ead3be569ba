/* The binary interface between the launcher's host and its script plug-ins ("xtras").
 *
 * A plug-in is a shared library exporting the five entry points declared at the end. It holds classes,
 * each with one interface; the host reads the class table, allocates class instances, creates
 * interface objects and calls them through their operation tables. Values crossing the boundary are
 * host values handled through the value services; the host answers everything the plug-ins ask of it
 * (memory, values, the stage with its casts and member scripts) through XtraHost.
 *
 * Plain C so that a host written in any language can load a plug-in built by any compiler. */
#ifndef XTRAS_HOST_XTRAINTERFACE_H
#define XTRAS_HOST_XTRAINTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t XtraErr;

#define XTRA_OK 0
#define XTRA_E_OUT_OF_MEMORY ((XtraErr)0x80040002u)
#define XTRA_E_IN_USE ((XtraErr)0x80040003u)
#define XTRA_E_NO_INTERFACE ((XtraErr)0x80040004u)
#define XTRA_E_NO_CLASS ((XtraErr)0x80040005u)
#define XTRA_E_BAD_SELECTOR ((XtraErr)0x80040008u)
/* Host answers. */
#define XTRA_E_NOT_FOUND ((XtraErr)0x80040010u)
#define XTRA_E_NOT_HANDLED ((XtraErr)0x80040011u)
#define XTRA_E_WRONG_TYPE ((XtraErr)0x80040012u)
#define XTRA_E_TOO_LONG ((XtraErr)0x80040013u)

/* Class, interface and service identifiers: any 16 unique bytes. */
typedef struct XtraId {
    uint8_t bytes[16];
} XtraId;

/* ---- Values ---------------------------------------------------------------------------------------- */

enum XtraValueType { XTRA_VOID = 0, XTRA_INTEGER = 1, XTRA_STRING = 2, XTRA_SYMBOL = 3 };

/* A host value. The host owns whatever `handle` refers to; ReleaseValue gives it back. */
typedef struct XtraValue {
    int32_t type;
    int32_t integer;  /* the number of an integer, the id of a symbol */
    uintptr_t handle; /* host storage of a string */
} XtraValue;

typedef struct XtraValueServices XtraValueServices;
struct XtraValueServices {
    XtraErr (*IntegerToValue)(XtraValueServices* self, int32_t number, XtraValue* out);
    XtraErr (*ValueToInteger)(XtraValueServices* self, const XtraValue* value, int32_t* out);
    XtraErr (*StringToValue)(XtraValueServices* self, const char* text, XtraValue* out);
    /* Copies a string value, NUL-terminated, into buffer. A text that does not fit is cut and answers
   * XTRA_E_TOO_LONG; a value that is not a string answers XTRA_E_WRONG_TYPE. Strings are UTF-8. */
    XtraErr (*ValueToString)(XtraValueServices* self, const XtraValue* value, char* buffer, int32_t size);
    XtraErr (*StringToSymbol)(XtraValueServices* self, const char* text, int32_t* symbol);
    void (*ReleaseValue)(XtraValueServices* self, XtraValue* value);
};

/* ---- The stage: player, active movie, casts, members and their scripts ----------------------------- */

typedef uintptr_t XtraObject; /* a host object held by the plug-in until it calls Release */

typedef struct XtraStageServices XtraStageServices;
struct XtraStageServices {
    XtraErr (*GetPlayer)(XtraStageServices* self, XtraObject* player);
    XtraErr (*GetActiveMovie)(XtraStageServices* self, XtraObject player, XtraObject* movie);
    XtraErr (*GetCast)(XtraStageServices* self, XtraObject movie, const char* name, XtraObject* cast);
    XtraErr (*GetMember)(XtraStageServices* self, XtraObject cast, const char* name, XtraObject* member);
    /* Calls the handler `symbol` of the member's script; XTRA_E_NOT_HANDLED when the script has none.
   * `result` may be null. */
    XtraErr (*CallHandler)(XtraStageServices* self, XtraObject member, int32_t symbol, int32_t argCount,
                           const XtraValue* args, XtraValue* result);
    void (*Release)(XtraStageServices* self, XtraObject object);
};

/* ---- What the host gives each class instance --------------------------------------------------------- */

/* answers XtraValueServices */
static const XtraId XTRA_SERVICE_VALUES = {
    {0x5e, 0x21, 0x9a, 0x40, 0x7c, 0x13, 0x4d, 0x8b, 0x92, 0x0f, 0x61, 0xd4, 0x3a, 0xb7, 0x01, 0x01}};
/* answers XtraStageServices */
static const XtraId XTRA_SERVICE_STAGE = {
    {0x5e, 0x21, 0x9a, 0x40, 0x7c, 0x13, 0x4d, 0x8b, 0x92, 0x0f, 0x61, 0xd4, 0x3a, 0xb7, 0x01, 0x02}};

typedef struct XtraHost XtraHost;
struct XtraHost {
    void* (*Alloc)(XtraHost* self, size_t bytes);
    void (*Free)(XtraHost* self, void* memory);
    /* A referenced service or null; each one answered is given back through ReleaseService. */
    void* (*QueryService)(XtraHost* self, const XtraId* service);
    void (*ReleaseService)(XtraHost* self, void* service);
    /* Class instances are counted by the host: it destroys one when its last reference goes. */
    void (*AddRefInstance)(XtraHost* self, void* instance);
    void (*ReleaseInstance)(XtraHost* self, void* instance);
};

/* ---- Interfaces --------------------------------------------------------------------------------------- */

static const XtraId XTRA_IID_UNKNOWN = {
    {0x5e, 0x21, 0x9a, 0x40, 0x7c, 0x13, 0x4d, 0x8b, 0x92, 0x0f, 0x61, 0xd4, 0x3a, 0xb7, 0x02, 0x00}};
static const XtraId XTRA_IID_REGISTER = {
    {0x5e, 0x21, 0x9a, 0x40, 0x7c, 0x13, 0x4d, 0x8b, 0x92, 0x0f, 0x61, 0xd4, 0x3a, 0xb7, 0x02, 0x01}};
static const XtraId XTRA_IID_SCRIPT = {
    {0x5e, 0x21, 0x9a, 0x40, 0x7c, 0x13, 0x4d, 0x8b, 0x92, 0x0f, 0x61, 0xd4, 0x3a, 0xb7, 0x02, 0x02}};

/* Every interface object starts with its operation table; the tables below start with these three. */
typedef struct XtraInterface {
    const void* ops;
} XtraInterface;

typedef struct XtraUnknownOps {
    XtraErr (*QueryInterface)(XtraInterface* self, const XtraId* iid, XtraInterface** out);
    uint32_t (*AddRef)(XtraInterface* self);
    uint32_t (*Release)(XtraInterface* self);
} XtraUnknownOps;

/* Registration: the host's cache and dictionaries. */
#define XTRA_DICT_MESSAGE_TABLE 9 /* a NUL-terminated method-table text; size 0 */

typedef struct XtraDict XtraDict;
struct XtraDict {
    XtraErr (*Put)(XtraDict* self, const char* key, int32_t type, const void* data, int32_t size);
};

typedef struct XtraCache XtraCache;
struct XtraCache {
    XtraErr (*AddRegistryEntry)(XtraCache* self, XtraDict* xtraDict, const XtraId* classId, const XtraId* interfaceId,
                                XtraDict** entryDict);
};

typedef struct XtraRegisterOps {
    XtraUnknownOps unknown;
    XtraErr (*Register)(XtraInterface* self, XtraCache* cache, XtraDict* xtraDict);
} XtraRegisterOps;

/* One script call: the handler's selector (its position in the method table), its arguments and the
 * result the handler stores. */
typedef struct XtraCallInfo {
    int32_t selector;
    int32_t argCount;
    const XtraValue* args;
    XtraValue result;
} XtraCallInfo;

typedef struct XtraScriptOps {
    XtraUnknownOps unknown;
    XtraErr (*Call)(XtraInterface* self, XtraCallInfo* call);
} XtraScriptOps;

/* ---- Entry points ------------------------------------------------------------------------------------- */

/* A class instance is `instanceSize` zeroed bytes from XtraHost::Alloc, set up by `create` and torn
 * down by `destroy` before the host frees it. */
typedef XtraErr (*XtraCreateInstance)(void* instance, XtraHost* host);
typedef void (*XtraDestroyInstance)(void* instance);

/* Class information records: a class record (kind 0) and an interface record (kind 1) per class,
 * ended by a record whose two identifiers are zero. 40 bytes each. */
enum XtraClassInfoKind { XTRA_INFO_CLASS = 0, XTRA_INFO_INTERFACE = 1 };
typedef struct XtraClassInfo {
    XtraId classId;
    XtraId interfaceId;
    int32_t kind;
    int32_t instanceSize;
} XtraClassInfo;

#define XTRA_EXPORT __attribute__((visibility("default")))

/* The host does not use this path: always XTRA_E_NO_CLASS. */
XTRA_EXPORT XtraErr xtra_get_class_object(const XtraId* classId, const XtraId* interfaceId, void** out);
/* XTRA_E_IN_USE while any interface object lives, else XTRA_OK. */
XTRA_EXPORT XtraErr xtra_can_unload_now(void);
XTRA_EXPORT XtraErr xtra_get_class_form(const XtraId* classId, int32_t* instanceSize, XtraCreateInstance* create,
                                        XtraDestroyInstance* destroy);
/* Creates the interface object of a (class, interface) pair for an instance of that class. */
XTRA_EXPORT XtraErr xtra_get_interface(void* instance, XtraHost* host, const XtraId* classId, const XtraId* interfaceId,
                                       XtraInterface** out);
/* A table from host->Alloc that the host frees. */
XTRA_EXPORT XtraErr xtra_get_class_info(XtraHost* host, XtraClassInfo** table);

typedef XtraErr (*XtraGetClassObjectFn)(const XtraId*, const XtraId*, void**);
typedef XtraErr (*XtraCanUnloadNowFn)(void);
typedef XtraErr (*XtraGetClassFormFn)(const XtraId*, int32_t*, XtraCreateInstance*, XtraDestroyInstance*);
typedef XtraErr (*XtraGetInterfaceFn)(void*, XtraHost*, const XtraId*, const XtraId*, XtraInterface**);
typedef XtraErr (*XtraGetClassInfoFn)(XtraHost*, XtraClassInfo**);

#ifdef __cplusplus
}
#endif

#endif

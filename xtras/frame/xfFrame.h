// The part every plug-in shares: the five entry points, the class table of a registration class and a
// script class, their interface objects with reference counts, registration of the method table and
// the hand-over of script calls. A plug-in describes itself once through xtra::ThisPlugin().
#pragma once

#include "xtras/host/xtraInterface.h"

#include <new>
#include <string>

namespace xtra {

struct PluginDescription {
    XtraId registerClass;
    XtraId scriptClass;
    const char* methodTable; // NUL-terminated, in code page 1252, one line per '\n'
    int32_t scriptInstanceSize;
    XtraCreateInstance createScript;
    XtraDestroyInstance destroyScript;
    XtraErr (*call)(void* scriptInstance, XtraCallInfo* call);
};

// Defined by each plug-in.
const PluginDescription& ThisPlugin();

// What every script instance keeps of its host: the value services, asked for at creation and given
// back at destruction.
class ScriptHost {
public:
    XtraErr Attach(XtraHost* host);
    void Detach();

    XtraHost* Host() const { return m_host; }
    XtraValueServices* Values() const { return m_values; }

    // Arguments of a call, read through the value services. A missing argument or one of another type
    // answers false; a text that does not fit `maxBytes` answers false too, so that a cut name never
    // designates another file, unless `cutLonger` accepts its first `maxBytes` bytes.
    bool ArgString(const XtraCallInfo& call, int index, size_t maxBytes, std::string& out,
                   bool cutLonger = false) const;
    bool ArgInteger(const XtraCallInfo& call, int index, int32_t& out) const;
    void SetInteger(XtraCallInfo& call, int32_t number) const;
    void SetString(XtraCallInfo& call, const std::string& text) const;

private:
    XtraHost* m_host = nullptr;
    XtraValueServices* m_values = nullptr;
};

// Placement construction of a C++ script class in the instance memory the host allocated.
template <class Script>
XtraErr CreateScript(void* instance, XtraHost* host)
{
    Script* script = new (instance) Script();
    XtraErr err = script->host.Attach(host);
    if (err != XTRA_OK) {
        script->~Script();
    }
    return err;
}

template <class Script>
void DestroyScript(void* instance)
{
    Script* script = static_cast<Script*>(instance);
    script->host.Detach();
    script->~Script();
}

} // namespace xtra

// A script instance's hold on the host's value services, and reading call arguments through them.
#include "xtras/frame/xfFrame.h"

#include <vector>

namespace xtra {

// Called by CreateScript right after construction. If the service is refused, CreateScript
// destroys the script without Detach, which is right because there is nothing to give back.
XtraErr ScriptHost::Attach(XtraHost* host)
{
    m_host = host;
    m_values = static_cast<XtraValueServices*>(host->QueryService(host, &XTRA_SERVICE_VALUES));
    return m_values != nullptr ? XTRA_OK : XTRA_E_NO_INTERFACE;
}

void ScriptHost::Detach()
{
    if (m_values != nullptr) {
        m_host->ReleaseService(m_host, m_values);
        // Cleared so that a second Detach does not release the service twice.
        m_values = nullptr;
    }
}

bool ScriptHost::ArgString(const XtraCallInfo& call, int index, size_t maxBytes, std::string& out, bool cutLonger) const
{
    if (index < 0 || index >= call.argCount) {
        return false;
    }
    // One byte more than the limit, for the closing NUL: a path limit of 259 gives a buffer of
    // 260.
    std::vector<char> buffer(maxBytes + 1);
    XtraErr err = m_values->ValueToString(m_values, &call.args[index], buffer.data(), int32_t(buffer.size()));
    if (err != XTRA_OK && !(err == XTRA_E_TOO_LONG && cutLonger)) {
        return false;
    }
    // Copies up to the first NUL. On the failing paths above, out keeps what it held before.
    out = buffer.data();
    return true;
}

bool ScriptHost::ArgInteger(const XtraCallInfo& call, int index, int32_t& out) const
{
    if (index < 0 || index >= call.argCount) {
        return false;
    }
    return m_values->ValueToInteger(m_values, &call.args[index], &out) == XTRA_OK;
}

void ScriptHost::SetInteger(XtraCallInfo& call, int32_t number) const
{
    m_values->IntegerToValue(m_values, number, &call.result);
}

void ScriptHost::SetString(XtraCallInfo& call, const std::string& text) const
{
    // Passed as a C string, so the value ends at the first NUL in the text.
    m_values->StringToValue(m_values, text.c_str(), &call.result);
}

} // namespace xtra

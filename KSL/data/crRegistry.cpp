/*
 * Finds the application's name and language in the registry and keeps them in static strings for
 * later calls. RegKey is a path plus access flags over the store from GetRegistry, and
 * ReadAppValue walks from the root to the application's key through three of them. An empty static
 * string means "not read yet", so the getters read on demand and then fill in a fallback.
 * SetAppName has to come before the getters, because the name is part of the key's path.
 */
#include "KSL/data/crRegistry.h"
#include "KSL/data/crRegistryStore.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"

#include <cstring>

namespace KSL {

namespace {

// Value names and data travel in fixed buffers of this size (terminator included); a value that
// does not fit ends the enumeration of its key.
constexpr size_t kValueBuffer = 1024;

std::string s_appName;
std::string s_registeredAppName;
std::string s_language;

} // namespace

RegKey::RegKey(const char* root) : m_open(true), m_path(root), m_flags(kRead | kWrite) {}

void RegKey::Close()
{
    m_open = false;
    m_path.clear();
    m_flags = 0;
}

const char* RegKey::Open(const RegKey& parent, const char* name, uint32_t flags)
{
    // "HKEY_LOCAL_MACHINE" and "Software" give "HKEY_LOCAL_MACHINE\Software"; an empty name gives
    // the parent's own path without a trailing separator.
    const std::string path = parent.m_path + (*name ? "\\" : "") + name;
    Close();
    plat::RegistryStore& store = GetRegistry();
    // A missing key is created even when the flags ask for reading alone. On failure this key
    // stays closed, as Close has already run.
    if (!parent.m_open || !(store.KeyExists(path) || store.CreateKey(path)))
        return Debug::SetThreadErrorF(Error::RegistryKeyError, "Erorr creating key %s", name);
    m_open = true;
    m_path = path;
    m_flags = flags;
    return nullptr;
}

const char* RegKey::SetString(const char* name, const char* text)
{
    if (!m_open || !(m_flags & kWrite))
        return Debug::SetThreadErrorF(Error::RegistryKeyError, "the key is not open for writing");
    // The terminator counts too, so 1023 characters is the longest that passes; GetString applies
    // the same limit.
    if (std::strlen(name) >= kValueBuffer || std::strlen(text) >= kValueBuffer)
        return Debug::SetThreadErrorF(Error::RegistryKeyError, "value %.64s is longer than %zu characters", name,
                                      kValueBuffer - 1);
    if (!GetRegistry().SetValue(m_path, name, text))
        return Debug::SetThreadErrorF(Error::RegistryKeyError, "value %.64s was not stored", name);
    return nullptr;
}

std::string RegKey::GetString(const char* name)
{
    if (!m_open || !(m_flags & kRead))
        return "";
    for (const plat::RegistryValue& value : GetRegistry().GetValues(m_path)) {
        // This ends the search even when the oversized value has another name, so values listed
        // after it are not found.
        if (value.first.size() >= kValueBuffer || value.second.size() >= kValueBuffer)
            return "";
        // The text is cut at its first zero byte; without one, find gives npos and substr keeps it
        // whole.
        if (value.first == name)
            return value.second.substr(0, value.second.find('\0'));
    }
    return "";
}

void SetAppName(const char* name)
{
    s_appName = name;
    // Both cached values belong to the old name's key, so they are emptied and read again on the
    // next request.
    s_registeredAppName.clear();
    s_language.clear();
}

std::string GetAppName()
{
    return s_appName;
}

namespace {

// Reads the value of the application's key in its two spellings.
const char* ReadAppValue(const char* name, const char* lowerName, std::string& out)
{
    const RegKey root(kLocalMachine);
    RegKey software, vendor, application;
    if (const char* error = software.Open(root, "Software", RegKey::kRead))
        return error;
    if (const char* error = vendor.Open(software, "Corvanth Games", RegKey::kRead))
        return error;
    if (const char* error = application.Open(vendor, s_appName.c_str(), RegKey::kRead))
        return error;
    out = application.GetString(name);
    // GetString compares case, hence the second try. An empty value counts as absent, and `out` is
    // untouched when a key could not be opened.
    if (out.empty())
        out = application.GetString(lowerName);
    return nullptr;
}

} // namespace

const char* ReadRegistryAppName()
{
    return ReadAppValue("AppName", "appname", s_registeredAppName);
}

const char* ReadRegistryLanguage()
{
    return ReadAppValue("Language", "language", s_language);
}

std::string GetRegistryAppName(bool noFallback)
{
    if (s_registeredAppName.empty()) {
        const char* error = ReadRegistryAppName();
        // A failed read falls back to the application name even with noFallback. With noFallback
        // and a read that worked but found nothing, the result stays empty and the next call reads
        // again.
        if (s_registeredAppName.empty() && (error || !noFallback))
            s_registeredAppName = s_appName;
    }
    return s_registeredAppName;
}

std::string GetLanguage()
{
    if (s_language.empty()) {
        if (ReadRegistryLanguage() || s_language.empty())
            s_language = "English";
    }
    return s_language;
}

void SetLanguage(const std::string& language)
{
    s_language = language;
}

} // namespace KSL

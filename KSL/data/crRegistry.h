#pragma once
#include <cstdint>
#include <string>

namespace KSL {

// A key of the registry, or nothing. Keys are reached from a predefined root by paths of names.
class RegKey {
public:
    static constexpr uint32_t kRead = 1;
    static constexpr uint32_t kWrite = 2;
    static constexpr uint32_t k64BitView = 4; // one view only on this system

    RegKey() = default;
    // Holds a predefined root such as kLocalMachine, with every access right.
    explicit RegKey(const char* root);
    ~RegKey() { Close(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    void Close();
    // Opens the subkey of `parent`, creating it when missing.
    const char* Open(const RegKey& parent, const char* name, uint32_t flags);
    // Null when written, else the error (also left as the thread's error): no key or no write
    // access, a name or text too long to be read back whole, or the store failed to keep it.
    const char* SetString(const char* name, const char* text);
    // The value of exactly this name (case-sensitive), empty when absent; "" names the key's default.
    std::string GetString(const char* name);
    bool IsOpen() const { return m_open; }

private:
    bool m_open = false;
    std::string m_path;
    uint32_t m_flags = 0;
};

constexpr char kLocalMachine[] = "HKEY_LOCAL_MACHINE";

// The application's key is Software\Corvanth Games\<application name> below kLocalMachine.
void SetAppName(const char* name);
std::string GetAppName();
const char* ReadRegistryAppName();
const char* ReadRegistryLanguage();
// The registered name, read once; the application name when none is registered (unless noFallback).
std::string GetRegistryAppName(bool noFallback);
// The language, read once; "English" when none is registered.
std::string GetLanguage();
// Replaces the language read: the boot falls back to English when the registered language has no
// texts, and the whole process then speaks English.
void SetLanguage(const std::string& language);

} // namespace KSL

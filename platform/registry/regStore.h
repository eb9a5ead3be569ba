#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The registry: a tree of keys, each holding named text values. A key is named by its path, the
// names of the keys above it joined by '\\'; key names compare without regard to case. Setting a
// value matches its name without regard to case too (the value keeps the spelling it was first given);
// readers that want an exact match compare the names GetValues returns themselves.
namespace plat {

using RegistryValue = std::pair<std::string, std::string>; // name, data

class RegistryStore {
public:
    virtual ~RegistryStore() = default;
    virtual bool KeyExists(const std::string& path) = 0;
    // Creates the key and any missing key above it; false when the store cannot be changed.
    virtual bool CreateKey(const std::string& path) = 0;
    // Sets a value of an existing key (a value of the same name in another case is replaced).
    virtual bool SetValue(const std::string& path, const std::string& name, const std::string& data) = 0;
    // The key's values in the order they were first set; empty for a missing key.
    virtual std::vector<RegistryValue> GetValues(const std::string& path) = 0;
};

// A store that lives in memory only; a read-only one refuses every change.
std::unique_ptr<RegistryStore> CreateMemoryRegistry(bool readOnly = false);

} // namespace plat

/*
 * Keeps the registry tree as a flat map from full key path to a list of values; the hierarchy
 * exists just in the path text. CreateKey has to come before SetValue, which refuses a missing
 * key, while GetValues hands out a copy.
 */
#include "platform/registry/regStore.h"

#include <strings.h>

#include <map>

namespace plat {

namespace {

struct NoCase {
    // Ordering without regard to case makes "Game\Video" and "GAME\video" one map key, spelled as
    // first created.
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

class MemoryRegistry : public RegistryStore {
public:
    explicit MemoryRegistry(bool readOnly) : m_readOnly(readOnly) {}

    bool KeyExists(const std::string& path) override { return m_keys.count(path) != 0; }

    bool CreateKey(const std::string& path) override
    {
        // Checked before the read-only flag, so asking for a key that exists succeeds on a
        // read-only store too.
        if (KeyExists(path))
            return true;
        if (m_readOnly)
            return false;
        // For "A\B\C" this makes "A", then "A\B"; operator[] leaves the values of a parent that
        // exists untouched.
        for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
            m_keys[path.substr(0, at)];
        m_keys[path];
        return true;
    }

    bool SetValue(const std::string& path, const std::string& name, const std::string& data) override
    {
        const auto key = m_keys.find(path);
        if (m_readOnly || key == m_keys.end())
            return false;
        for (RegistryValue& value : key->second) {
            if (strcasecmp(value.first.c_str(), name.c_str()) == 0) {
                value.second = data;
                return true;
            }
        }
        key->second.emplace_back(name, data);
        return true;
    }

    std::vector<RegistryValue> GetValues(const std::string& path) override
    {
        const auto key = m_keys.find(path);
        return key != m_keys.end() ? key->second : std::vector<RegistryValue>();
    }

private:
    bool m_readOnly;
    std::map<std::string, std::vector<RegistryValue>, NoCase> m_keys;
};

} // namespace

std::unique_ptr<RegistryStore> CreateMemoryRegistry(bool readOnly)
{
    return std::make_unique<MemoryRegistry>(readOnly);
}

} // namespace plat

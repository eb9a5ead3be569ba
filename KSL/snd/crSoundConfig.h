#pragma once
#include <cstdint>
#include <string>

namespace KSL {

// Where the sound system's configuration comes from. The script layer registers at start the one
// that runs the configuration file as a script; without one every value keeps its default, as it
// does when the file is missing.
class ISoundConfig {
public:
    virtual ~ISoundConfig() = default;

    // Reads the configuration file; the values asked for next come from it.
    virtual void Load(const char* path) = 0;
    // The value under a key such as "sound.config.enable" or "sound.types[2].id", or `fallback`
    // when it is missing or of a kind that does not convert.
    virtual int32_t GetInt(const char* key, int32_t fallback) = 0;
    virtual float GetFloat(const char* key, float fallback) = 0;
    virtual std::string GetString(const char* key, const char* fallback) = 0;
    // The length of the list under the key; 0 when there is none.
    virtual int32_t GetLength(const char* key) = 0;
};

} // namespace KSL

#pragma once
#include <atomic>
#include <cstdint>

namespace plat {

// Which keys are down and which are toggled, written by the thread that pumps the window and read
// by any thread. Every press flips a key's toggle bit.
class KeySnapshot {
public:
    void Press(int virtualKey, bool repeat);
    void Release(int virtualKey);
    void ReleaseAll();
    bool IsDown(int virtualKey) const;
    bool IsToggled(int virtualKey) const;

private:
    enum : uint8_t { kDown = 1, kToggled = 2 };
    std::atomic<uint8_t> m_keys[256] = {};
};

} // namespace plat

#pragma once
#include <atomic>
#include <cstdint>

namespace KGE {

// The layout version of the save being written or read: the game state sets it when it fills a new
// save header and from the header of a save it loads, so that game objects read older layouts by it.
// Until then it is the layout this program writes.
constexpr int32_t kCurrentSaveVersion = 6;
extern std::atomic<int32_t> g_SaveVersion;

} // namespace KGE

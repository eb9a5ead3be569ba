#pragma once
// The billboard atlas: every billboarded class photographed from eight headings into one colour
// and one normal picture, with an index naming each class's place. A script asks for it; the
// render thread makes it at its next drawn frame. The three files live together in the game's
// writable folder, where the generator writes them and the billboard objects read them.
#include <atomic>

namespace KR {

constexpr const char* kBillboardIndexFile = "Write/textures/billboards.ini";
constexpr const char* kBillboardColourFile = "Write/textures/billboards.tga";
constexpr const char* kBillboardNormalFile = "Write/textures/billboards.norm.tga";
constexpr const char* kBillboardIndexSection = "BillboardMap";

// 2048 x 2048 pixels of 64-pixel views, eight to a class, four classes to a row.
constexpr int kBillboardAtlasSize = 2048, kBillboardCell = 64, kBillboardViews = 8;
constexpr int kBillboardClassesPerRow = kBillboardAtlasSize / (kBillboardCell * kBillboardViews);
constexpr int kBillboardCapacity = kBillboardClassesPerRow * (kBillboardAtlasSize / kBillboardCell);

// Set by scripts to have the atlas made on the next drawn frame.
extern std::atomic<bool> g_bGenerateBillboards;
// Render thread, once per drawn frame: makes the atlas when asked and clears the request.
void GenerateBillboards();

} // namespace KR

// Feeds arbitrary text to the prefab's grids as scripts hand them over: the first four bytes give
// the height and type grid sides (some of them out of range), the rest is split at NUL bytes into
// the heights, visible heights and types texts. A prefab that loads gives back texts that load into
// the same grids, and moves and point tests over it stay inside its cells.
#include "EDIT/prefabs/edPrefab.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const auto side = [](uint8_t byte) { return int32_t(byte % 72) - 4; };
    const KSL::Point sides(side(data[0]), side(data[1]), 0), typeSides(side(data[2]), side(data[3]), 0);
    std::vector<std::string> texts(3);
    size_t field = 0;
    for (size_t i = 4; i < size && field < texts.size(); ++i) {
        if (data[i] == 0)
            ++field;
        else
            texts[field] += char(data[i]);
    }
    EDIT::Prefab prefab;
    prefab.LoadGrids(texts[0].c_str(), sides, texts[1].c_str(), texts[2].c_str(), typeSides);
    EDIT::Prefab::Grids grids;
    if (!prefab.GetGrids(grids))
        return 0;
    EDIT::Prefab again;
    again.LoadGrids(grids.heights.c_str(), grids.size, grids.visible.c_str(), grids.types.c_str(), grids.typeSize);
    EDIT::Prefab::Grids back;
    if (!again.GetGrids(back) || back.heights != grids.heights || back.visible != grids.visible ||
        back.types != grids.types)
        std::abort();
    prefab.SetPos(KSL::Point(1000, 1000, 500));
    prefab.SetAngle(float(data[0]));
    prefab.SetScale(float(data[1] % 4 + 1) * 0.5f);
    for (int32_t x = 0; x < 4000; x += 250)
        prefab.ContainsPoint(KSL::Point(x, x / 2, 0), data[2] & 1);
    return 0;
}

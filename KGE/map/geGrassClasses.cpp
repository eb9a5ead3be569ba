#include "KGE/map/geGrassClasses.h"

#include <mutex>

namespace KGE {

namespace {
std::mutex s_lock;
std::vector<KSL::StrID> s_classes;
} // namespace

void CollectGrassClasses()
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_classes.clear();
}

std::vector<KSL::StrID> GetGrassClasses()
{
    std::lock_guard<std::mutex> lock(s_lock);
    return s_classes;
}

} // namespace KGE

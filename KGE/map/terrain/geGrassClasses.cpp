/*
 * Keeps the ordered list of class names that grass records refer to by position. It is filled
 * either from the class manager, then sorted, or directly in a given order, and the lookups
 * translate between name and position. Changing the list changes what existing indices mean, so
 * records made with another list need remapping.
 */
#include "KGE/map/terrain/geGrassClasses.h"

#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objClassInfo.h"

#include <algorithm>

namespace KGE {

namespace {

std::vector<KSL::StrID> s_classes;

class CGrassInfoBuilder final : public IClassEnum {
public:
    void OnClass(KSL::StrID className) override
    {
        const ClassInfo* info = FindClassInfo(className);
        // The limit applies before sorting: with more than 32 candidates, the order of enumeration
        // decides which ones get in.
        if (!info || !(info->classFlags & cfBakeInGrass) || !info->entity || s_classes.size() >= kMaxGrassClasses)
            return;
        if (std::find(s_classes.begin(), s_classes.end(), className) == s_classes.end())
            s_classes.push_back(className);
    }
};

bool ByName(const KSL::StrID& a, const KSL::StrID& b)
{
    return std::string_view(a.c_str()) < std::string_view(b.c_str());
}

} // namespace

void CollectGrassClasses()
{
    s_classes.clear();
    if (g_pClassManager) {
        CGrassInfoBuilder builder;
        g_pClassManager->EnumClasses(&builder);
    }
    std::sort(s_classes.begin(), s_classes.end(), ByName);
}

void SetGrassClasses(const std::vector<KSL::StrID>& names)
{
    s_classes.assign(names.begin(),
                     names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), kMaxGrassClasses)));
}

const std::vector<KSL::StrID>& GrassClasses()
{
    return s_classes;
}

uint8_t GrassClassIndex(KSL::StrID name)
{
    const auto found = std::find(s_classes.begin(), s_classes.end(), name);
    // The list holds at most 32 names, so a position fits the byte and cannot equal kNoGrassClass.
    return found == s_classes.end() ? kNoGrassClass : static_cast<uint8_t>(found - s_classes.begin());
}

KSL::StrID GrassClassName(uint32_t index)
{
    return index < s_classes.size() ? s_classes[index] : KSL::StrID();
}

} // namespace KGE

// The predicates that scripts switch and post-processing stages test: a map from name to bit
// index and the bits themselves, one set for the whole program. Scripts flip bits on the "Lua"
// thread while the render thread reads them, so one lock guards both.
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/postprocessing/krPostProcessing.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace KR {

namespace {

struct PostProcPredicates {
    std::mutex lock;
    std::unordered_map<std::string, int> indices;
    std::vector<bool> bits;

    int GetOrCreate(const std::string& name)
    {
        const auto [found, added] = indices.try_emplace(name, int(bits.size()));
        if (added)
            bits.push_back(false);
        return found->second;
    }
};

PostProcPredicates& Predicates()
{
    static PostProcPredicates predicates;
    return predicates;
}

} // namespace

bool Engine::GetPostProcPredicate(const char* name)
{
    PostProcPredicates& predicates = Predicates();
    std::lock_guard lock(predicates.lock);
    const auto found = predicates.indices.find(name);
    return found != predicates.indices.end() && predicates.bits[size_t(found->second)];
}

void Engine::SetPostProcPredicate(const char* name, bool value)
{
    PostProcPredicates& predicates = Predicates();
    std::lock_guard lock(predicates.lock);
    predicates.bits[size_t(predicates.GetOrCreate(name))] = value;
}

int Engine::GetOrCreatePostProcPredicate(const char* name)
{
    PostProcPredicates& predicates = Predicates();
    std::lock_guard lock(predicates.lock);
    return predicates.GetOrCreate(name);
}

bool GetPostProcPredicateBit(int index)
{
    PostProcPredicates& predicates = Predicates();
    std::lock_guard lock(predicates.lock);
    return index >= 0 && size_t(index) < predicates.bits.size() && predicates.bits[size_t(index)];
}

void ClearPostProcPredicates()
{
    PostProcPredicates& predicates = Predicates();
    std::lock_guard lock(predicates.lock);
    predicates.indices.clear();
    predicates.bits.clear();
}

} // namespace KR

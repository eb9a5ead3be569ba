/*
 * Maps behaviour type names to factory functions and makes behaviours from them. The map is
 * reached through Registry(), which needs s_lock held and fills the map from kBuiltIns when there
 * is none. CreateBehavior finds the factory under the lock but runs it after the lock is released.
 */
#include "KR/world/particles/parBehaviorRegistry.h"

#include "KR/world/particles/parAppearance.h"
#include "KR/world/particles/parDisplacers.h"
#include "KR/world/particles/parEmitters.h"
#include "KR/world/particles/parForces.h"
#include "KR/world/particles/parOrientation.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace KR::Particles {

namespace {

template <class T>
Behavior* Make()
{
    return new T();
}

const BehaviorFactory kBuiltIns[] = {
    Make<PlainEmitter>,
    Make<Emanate>,
    Make<Rename>,
    Make<Gravity>,
    Make<GravityWell>,
    Make<RandomSpeed>,
    Make<RandomSpeedSpray>,
    Make<Friction>,
    Make<Tornado>,
    Make<Wind>,
    Make<TerrainGradient>,
    Make<DisplacerCircle>,
    Make<DisplacerCircleRegular>,
    Make<DisplacerSphere>,
    Make<DisplacerLine>,
    Make<DisplacerPolyLine>,
    Make<DisplacerTerrainBirth>,
    Make<DisplacerWaterBirth>,
    Make<DisplacerSurfaceBirth>,
    Make<FaceMovement>,
    Make<FacePoint>,
    Make<FaceTerrain>,
    Make<FaceDirection>,
    Make<FaceAlongConstDir>,
    Make<FaceAlongMovement>,
    Make<Resize>,
    Make<Colorize>,
    Make<ColorizeHsb>,
    Make<FadeInOut>,
    Make<Rotate>,
    Make<TexturePickFrame>,
    Make<TextureAnimate>,
    Make<DisplacerTerrain>,
    Make<DisplacerWater>,
    Make<DisplacerSurface>,
};

// Recursive: making the registry registers the built-in types while the lock is held.
std::recursive_mutex s_lock;
// Null before the first use and again after DoneBehaviorRegistry; Registry() takes null as the
// sign to build.
std::unique_ptr<std::map<std::string, BehaviorFactory>> s_registry;

// Under s_lock.
std::map<std::string, BehaviorFactory>& Registry()
{
    if (!s_registry) {
        // Assigned before the loop because RegisterBehavior calls Registry() again: the inner call
        // must find a map here, or it would start building anew without end.
        s_registry = std::make_unique<std::map<std::string, BehaviorFactory>>();
        // Each type registers under the name it answers, asked of a sample of it.
        for (BehaviorFactory factory : kBuiltIns) {
            std::unique_ptr<Behavior> sample(factory());
            RegisterBehavior(sample->GetTypeName(), factory);
        }
    }
    return *s_registry;
}

} // namespace

void RegisterBehavior(const char* typeName, BehaviorFactory factory)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    // Registry() enters the built-in types before this assignment, so even the very first outside
    // registration can replace one of them.
    Registry()[typeName] = factory;
}

Behavior* CreateBehavior(const char* typeName)
{
    // The lookup makes a std::string of the name, which must not be done from a null pointer.
    if (!typeName)
        return nullptr;
    BehaviorFactory factory = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(s_lock);
        auto& registry = Registry();
        auto found = registry.find(typeName);
        if (found != registry.end())
            factory = found->second;
    }
    return factory ? factory() : nullptr;
}

void DoneBehaviorRegistry()
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    // Names registered from outside are lost here too; only the built-in ones come back by
    // themselves.
    s_registry.reset();
}

} // namespace KR::Particles

/*
 * Holds the replaceable sources through which scripts read the world: surface heights, object
 * positions and synchronised random numbers. Each reader tests its pointer on every call, so
 * installing null brings the fallback back.
 */
#include "KGE/lua/math/luaWorldServices.h"

#include "KSL/math/crRandom.h"

namespace KGE {

namespace {

LuaSurfaceHeightSource g_surfaceHeight = nullptr;
LuaObjectPositionSource g_objectPosition = nullptr;
KSL::IRandomGenerator* g_syncRandom = nullptr;

} // namespace

void LuaSetSurfaceHeightSource(LuaSurfaceHeightSource source)
{
    g_surfaceHeight = source;
}

int32_t LuaSurfaceHeight(int32_t x, int32_t y)
{
    int32_t height = 0;
    // A height written by a source that then returns false is dropped.
    if (!g_surfaceHeight || !g_surfaceHeight(x, y, height))
        return 0;
    return height;
}

void LuaSetObjectPositionSource(LuaObjectPositionSource source)
{
    g_objectPosition = source;
}

KSL::Point LuaObjectVisualPos(GameObject* object)
{
    return g_objectPosition ? g_objectPosition(object) : KSL::Point(0, 0);
}

void LuaSetSyncRandom(KSL::IRandomGenerator* generator)
{
    g_syncRandom = generator;
}

KSL::IRandomGenerator& LuaSyncRandom()
{
    if (g_syncRandom)
        return *g_syncRandom;
    // Built on first use and kept, so later calls continue its sequence instead of restarting it.
    static KSL::RandomGenMercenneTwister standIn = [] {
        KSL::RandomGenMercenneTwister generator;
        generator.Seed(0);
        return generator;
    }();
    return standIn;
}

} // namespace KGE

/*
 * Holds the current scene host and realm queries in two atomic pointers; a null argument restores
 * the built-in default, so the getters never dereference null. Objects set here are not owned.
 */
#include "KR/world/particles/parHost.h"

#include <atomic>

namespace KR::Particles {

namespace {

ISceneHost s_defaultScene;
IRealmQueries s_defaultRealm;
std::atomic<ISceneHost*> s_scene{&s_defaultScene};
std::atomic<IRealmQueries*> s_realm{&s_defaultRealm};

} // namespace

void SetSceneHost(ISceneHost* host)
{
    s_scene = host ? host : &s_defaultScene;
}

ISceneHost& SceneHost()
{
    return *s_scene.load();
}

void SetRealmQueries(IRealmQueries* queries)
{
    s_realm = queries ? queries : &s_defaultRealm;
}

IRealmQueries& RealmQueries()
{
    return *s_realm.load();
}

} // namespace KR::Particles

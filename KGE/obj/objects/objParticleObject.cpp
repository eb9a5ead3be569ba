/*
 * Makes objects that show a particle system and keeps the particle file's id in their extension,
 * given by the caller or taken from the class. Creation stores the file, then attaches a sound
 * when a sound description exists under the same path.
 */
#include "KGE/obj/objects/objParticleObject.h"

#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KSL/fs/fsGlobal.h"

#include <string>
#include <unordered_map>

namespace KGE {

namespace {

constexpr uint8_t kParticleSystem = 1;

// "folder/name" has the sound "name" when its description "Data/Sounds/folder/name.xml" exists;
// looked up once per file.
KSL::StrID ParticleSound(KSL::StrID particleFile)
{
    static std::unordered_map<KSL::StrID, KSL::StrID, KSL::StrIDHash> cache;
    // Misses are cached too, as the null id, so a description added later goes unnoticed until
    // restart.
    auto found = cache.find(particleFile);
    if (found != cache.end())
        return found->second;
    const std::string text = particleFile.c_str();
    const size_t slash = text.find('/');
    KSL::StrID sound = KSL::g_NullStrID;
    // Only the first slash splits: "a/b/c" checks "Data/Sounds/a/b/c.xml" and yields "b/c"; a name
    // without a slash has no sound.
    if (slash != std::string::npos && KSL::FS::Exists(("Data/Sounds/" + text + ".xml").c_str()))
        sound = KSL::StrID(text.substr(slash + 1).c_str());
    cache.emplace(particleFile, sound);
    return sound;
}

} // namespace

void GameObject::SetParticleFile(KSL::StrID file)
{
    // An object with an entity is left unchanged.
    if (GetEntity())
        return;
    if (GameObjectEx* own = GetEx()) {
        own->visualClass = kParticleSystem;
        own->idParFile = file;
    }
}

void GameObject::SetParticleFileFromClass()
{
    if (classInfo && !classInfo->particleSystem.empty()) {
        // HasOwnEx guards the clearing below, so no extension is made merely to hold an empty id.
        if (GameObjectEx* own = GetEx())
            own->idParFile = KSL::StrID(classInfo->particleSystem.c_str());
    } else if (HasOwnEx()) {
        ex->idParFile = KSL::StrID();
    }
}

GameObject* CreateParticleObject(const char* className, KSL::StrID particleFile)
{
    // The object starts at ptInvalidPos; placing it is left to the caller.
    GameObject* object = GameObject::Create(KSL::StrID(className ? className : "ParSystem"), ptInvalidPos);
    if (!object)
        return nullptr;
    object->SetParticleFile(particleFile);
    const KSL::StrID sound = ParticleSound(particleFile);
    if (sound != KSL::g_NullStrID)
        object->SetSoundState(sound, KSL::StrID(), object->GetTime());
    return object;
}

} // namespace KGE

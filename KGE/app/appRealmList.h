#pragma once
#include "KSL/core/crStrID.h"

#include <cstdint>
#include <string>
#include <vector>

// The realm list belongs to the map subsystem; this stand-in reads the realms file ("realm"
// elements with name, dir and desc; a "default" element naming the default realm) into the one
// global list the game state fills and clears.
namespace KGE {

struct RealmRecord {
    KSL::StrID name;
    std::string dir;   // folder of the realms file + "/" + dir + "/"
    std::string desc;
};

namespace RealmsBrowser {

// Appends the realms of the file to the global list and sets the default index; false when the
// file is missing or malformed.
bool LoadGlobal(const char* path);
const RealmRecord* FindRealm(KSL::StrID name);
const RealmRecord* GetDefault();
const std::vector<RealmRecord>& Get();
void Clear();

} // namespace RealmsBrowser
} // namespace KGE

#pragma once
// The realm list: for each playable realm a name, its folder and a description, read from a realms
// XML file ("realm" elements with name, dir and desc at any depth; "default" naming the default),
// plus which realm is the default. One global list for the program. What the reader passes over (a
// list element other than "realms", an element it does not know, a realm without a name, a second
// realm of one name) is logged with the file and line.
#include "KSL/core/crStrID.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KGE {

struct RealmRecord {
    KSL::StrID name;
    std::string dir; // the realms file's folder + "/" + dir + "/"
    std::string desc;
};

// What a realms file names but the list does not hold, so that a caller asking for such a realm
// can say why rather than that the file does not name it.
struct SkippedRealms {
    // Each realm element left out, by name, with the reason (its folder missing, say).
    std::vector<std::pair<KSL::StrID, std::string>> realms;
    // The default the file names when no record of the list has that name (the default index is
    // then past the records).
    KSL::StrID missingDefault;
};

namespace RealmsBrowser {

// Appends the realms of the file to the list (not cleared first) and sets the default index; false
// when the file is missing, unreadable or malformed (records read before a syntax error stay). A
// default named but not held leaves no default rather than another realm in its place.
bool Load(const char* path, std::vector<RealmRecord>& target, uint32_t& defaultIndex, SkippedRealms* skipped = nullptr);
// Makes `records` the global list with its default index, marked loaded. The game loads a realms
// file into a list of its own and installs it here only when it read: a file that fails leaves the
// global list, and the records pointing into it, as they were.
void Replace(std::vector<RealmRecord> records, uint32_t defaultIndex);
// The default record of a realms file, without touching the global list.
bool LoadDefault(const char* path, RealmRecord& out);
const RealmRecord* FindRealm(KSL::StrID name);
// Null when the default index is not below the record count.
const RealmRecord* GetDefault();
const std::vector<RealmRecord>& Get();
bool IsLoaded();
void Clear();
void EraseRange(size_t first, size_t last);

} // namespace RealmsBrowser
} // namespace KGE

#pragma once
struct lua_State;

namespace KGE {

struct RealmRecord;

// What the application's game state tells the realm functions: the folder of its current world (null
// when there is no game state) and the realm record selected in it (null when none is).
class IRealmSelection {
public:
    virtual ~IRealmSelection() = default;
    virtual const char* GetWorld() = 0;
    virtual const RealmRecord* GetSelectedRealm() = 0;
};
void SetRealmSelection(IRealmSelection* selection);

// The global functions over the current realm: its world, record, folder, box and description, the
// default of a realms file, and the suspension of pass edits.
void RegisterRealmLua(lua_State* L);

} // namespace KGE

/*
 * Keeps named groups of shadow biases and face choices, read from a Lua table, and hands game
 * render objects the group of their entity. Init collects the names, fixes which sets stand at 0
 * and 1 and then maps entities to set indices. The numbers of sets read from the table stay zero
 * until Reload or QueueReload passes the result of ReadValues to TakeValues. m_sets and m_faces
 * share one index and m_entitySets stores it, so reordering must be finished before classes are
 * assigned. UpdateCulling then derives the cull modes from m_faces.
 */
#include "KR/scene/shadows/krShadowBias.h"

#include "KGE/lua/luaClassManager.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaStackTop.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaTableEnum.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KSL/core/crDebug.h"

#include <atomic>
#include <cstdlib>
#include <strings.h>

namespace KR {

namespace {

// Pushes ShadowBias[name] (raw access: the names never become script text); false when either is
// not a table, with nothing pushed.
bool PushSetTable(lua_State* L, const std::string& name)
{
    lua_getglobal(L, "ShadowBias");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, -2);
    // Takes the outer table out from under the value found, so one pop clears the stack on the
    // failure below and success leaves just the set's table on top.
    lua_remove(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// The script number type is an integer, so fractions come as texts.
float ReadValue(lua_State* L, const char* key)
{
    lua_getfield(L, -1, key);
    float value = 0;
    if (lua_type(L, -1) == LUA_TNUMBER) {
        value = float(lua_tonumber(L, -1));
    } else if (lua_type(L, -1) == LUA_TSTRING) {
        const char* text = lua_tostring(L, -1);
        char* end = nullptr;
        const float parsed = std::strtof(text, &end);
        // The whole text must be a number: "0.75" gives 0.75, while "0.75x" leaves 0. Parsing
        // comes before the pop because the text belongs to Lua and may be collected once it is off
        // the stack.
        if (end != text && *end == '\0')
            value = parsed;
    }
    lua_pop(L, 1);
    return value;
}

int ReadFaces(lua_State* L)
{
    lua_getfield(L, -1, "faces");
    // A missing or non-string field becomes an empty text, which matches neither name and so ends
    // as kAll.
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    const int faces = strcasecmp(text, "back") == 0    ? ShadowBias::kBack
                      : strcasecmp(text, "front") == 0 ? ShadowBias::kFront
                                                       : ShadowBias::kAll;
    lua_pop(L, 1);
    return faces;
}

std::atomic<const ShadowBias*> s_registered{nullptr};

ObjectShadowBias EntityBias(const KGE::Entity* entity)
{
    const ShadowBias* bias = s_registered.load();
    if (!bias)
        return {};
    const ShadowBiasSet& set = bias->GetSet(bias->GetEntitySet(entity));
    // Filled by position, and within each group of three in the reverse of the order SetValues
    // uses.
    ObjectShadowBias out{set.ssrb, set.ssdb, set.sssb, set.tsrb, set.tsdb, set.tssb};
    // A mode of 0 means neither TakeValues nor UpdateCulling has set one yet, as in a fresh
    // built-in set; the default of ObjectShadowBias then stands.
    if (set.cullMode != 0)
        out.cullMode = uint32_t(set.cullMode);
    return out;
}

} // namespace

class ShadowBiasClassEnum final : public KGE::IClassEnum {
public:
    explicit ShadowBiasClassEnum(ShadowBias& bias) : m_bias(bias) {}
    void OnClass(KSL::StrID className) override
    {
        const KGE::ClassInfo* info = KGE::FindClassInfo(className);
        if (!info || !info->entity || !info->shadowBias.c_str()[0])
            return;
        const int found = m_bias.FindSet(info->shadowBias.c_str());
        if (found < 0) {
            KSL::Debug::ErrorPrintf(&KSL::g_catDebug,
                                    "ShadowBias::Init() - class '%s' refered to not specified shadow bias '%s'!",
                                    className.c_str(), info->shadowBias.c_str());
            return;
        }
        // A new entity enters the map with index 0, which is also the default set, so a change
        // away from set 0 is not reported as a collision. Where several classes share an entity,
        // the last one enumerated wins.
        int& index = m_bias.m_entitySets[info->entity];
        if (index != 0 && index != found)
            KSL::Debug::ErrorPrintf(&KSL::g_catDebug, "ShadowBias collision - %s class, %s entity!\n",
                                    className.c_str(), info->entity->name.c_str());
        index = found;
    }

private:
    ShadowBias& m_bias;
};

ShadowBias::ShadowBias()
{
    SetDefaults();
    s_registered = this;
    GameRenderObj::SetShadowBiasSource(&EntityBias);
}

ShadowBias::~ShadowBias()
{
    // The exchange succeeds only while this object is still the registered one. If a newer
    // ShadowBias has taken over, destroying the older one leaves the newer registration and its
    // callback in place.
    const ShadowBias* self = this;
    if (s_registered.compare_exchange_strong(self, nullptr))
        GameRenderObj::SetShadowBiasSource(nullptr);
}

void ShadowBias::SetDefaults()
{
    ShadowBiasSet standard;
    standard.name = "Default";
    ShadowBiasSet terrain;
    terrain.name = "Terrain";
    terrain.sssb = 0.75f;
    terrain.ssrb = 0.01f;
    m_sets = {standard, terrain};
    m_faces = {kFront, kBack};
}

int ShadowBias::FindSet(const char* name) const
{
    // Searches from the end, so of two names differing only in case the later one is found.
    for (int i = int(m_sets.size()) - 1; i >= 0; --i)
        if (strcasecmp(m_sets[size_t(i)].name.c_str(), name) == 0)
            return i;
    return -1;
}

void ShadowBias::Init()
{
    RenderTrace::Step("ShadowBias::Init");
    m_sets.clear();
    m_faces.clear();
    m_entitySets.clear();
    if (KGE::g_pLuaState) {
        KSL::RCPtr<KGE::CTableEnum> sets;
        if (!KGE::CreateTableEnum(sets, "ShadowBias"))
            for (; sets->HasEntry(); sets->Next()) {
                ShadowBiasSet set;
                set.name = sets->GetKey();
                m_sets.push_back(set);
                m_faces.push_back(kAll);
            }
    }
    if (m_sets.empty()) {
        KSL::Debug::ErrorPrintf(
            &KSL::g_catDebug,
            "ShadowBias::Init() failed to initialize - using default settings! See reShadowBias.h for more info!");
        SetDefaults();
        return;
    }
    // Lua gives table keys in no fixed order, so the two special sets are swapped into place. With
    // {terrain, x, default}, the first swap gives {default, x, terrain}; terrain is looked up
    // after it, found at 2 and swapped to 1. m_faces needs no swap, as its entries are still all
    // kAll.
    const int standard = FindSet("default");
    if (standard > 0)
        std::swap(m_sets[0], m_sets[size_t(standard)]);
    const int terrain = standard < 0 ? -1 : FindSet("terrain");
    // The built-in pair replaces the whole list here, so other sets read from the table go too,
    // and a class naming one of them gets the error in OnClass.
    if (terrain <= 0)
        SetDefaults();
    else if (terrain != 1)
        std::swap(m_sets[1], m_sets[size_t(terrain)]);
    AssignClasses();
}

void ShadowBias::AssignClasses()
{
    if (!KGE::g_pClassManager)
        return;
    ShadowBiasClassEnum classes(*this);
    KGE::g_pClassManager->EnumClasses(&classes);
}

std::vector<ShadowBias::SetValues> ShadowBias::ReadValues() const
{
    std::vector<SetValues> values;
    lua_State* L = KGE::g_pLuaState;
    if (!L)
        return values;
    for (const ShadowBiasSet& set : m_sets) {
        KGE::LuaStackTop top(L);
        if (!PushSetTable(L, set.name))
            lua_newtable(L); // a set the table lacks reads as all zeros and all faces
        values.push_back({ReadValue(L, "sssb"), ReadValue(L, "ssdb"), ReadValue(L, "ssrb"), ReadValue(L, "tssb"),
                          ReadValue(L, "tsdb"), ReadValue(L, "tsrb"), ReadFaces(L)});
    }
    return values;
}

void ShadowBias::TakeValues(const std::vector<SetValues>& values)
{
    // Values are matched to sets by index. Both sizes are checked because a queued list may be
    // applied after Init has changed the number of sets.
    for (size_t i = 0; i < values.size() && i < m_sets.size(); ++i) {
        ShadowBiasSet& set = m_sets[i];
        const SetValues& v = values[i];
        set.sssb = v.sssb, set.ssdb = v.ssdb, set.ssrb = v.ssrb;
        set.tssb = v.tssb, set.tsdb = v.tsdb, set.tsrb = v.tsrb;
        // This puts back the unswapped choice, so UpdateCulling has to run again before a mirrored
        // projection is drawn.
        m_faces[i] = set.cullMode = v.faces;
    }
}

void ShadowBias::Reload()
{
    RenderTrace::Step("ShadowBias::Reload");
    TakeValues(ReadValues());
}

void ShadowBias::QueueReload()
{
    if (!g_pEngine || !KGE::g_pLuaState)
        return;
    // The closure owns its copy of the values and needs no Lua when it runs. The engine is tested
    // again because it may be gone by then.
    g_pEngine->QueueSettingChange([values = ReadValues()] {
        if (g_pEngine && g_pEngine->m_pShadowBias)
            g_pEngine->m_pShadowBias->TakeValues(values);
    });
}

void ShadowBias::UpdateCulling(int shadowCullMode)
{
    for (size_t i = 0; i < m_sets.size(); ++i) {
        if (m_faces[i] == kAll || i == 1)
            continue;
        // Starts from m_faces, not from the current cullMode, so repeated calls don't toggle. A
        // set of kBack gives 3 for a shadow cull mode of 3 and returns to 2 once that is 2.
        int mode = m_faces[i];
        if (shadowCullMode == kFront)
            mode = mode == kBack ? kFront : kBack;
        m_sets[i].cullMode = mode;
    }
}

const ShadowBiasSet& ShadowBias::GetSet(int index) const
{
    // Set 0 must exist: the constructor and Init both fall back on SetDefaults, so the list is
    // empty only while Init refills it.
    if (index < 0 || index >= int(m_sets.size()))
        return m_sets[0];
    return m_sets[size_t(index)];
}

int ShadowBias::GetEntitySet(const KGE::Entity* entity) const
{
    const auto found = m_entitySets.find(entity);
    return found == m_entitySets.end() ? 0 : found->second;
}

} // namespace KR

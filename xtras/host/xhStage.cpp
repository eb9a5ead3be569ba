/*
 * Plays the stage for plug-ins by handing out numbered objects and recording the handler calls
 * made on them. A plug-in walks from player to movie, cast and member, and each step checks the
 * handle from the step before with Find and issues a new one with Hand. CallHandler then tests the
 * member's handler set from m_casts and stores the call as text. Symbols and arguments are read
 * through the shared ValueStore, which must outlive the stage.
 */
#include "xtras/host/xhStage.h"

#include <cstddef>

namespace xtrahost {

// Valid only for the table embedded in m_services, whose neighbour holds the stage pointer.
Stage& Stage::From(XtraStageServices* self)
{
    return *reinterpret_cast<ServiceTable*>(reinterpret_cast<char*>(self) - offsetof(ServiceTable, table))->stage;
}

Stage::Stage(ValueStore& values) : m_values(values)
{
    m_services.stage = this;
    XtraStageServices& t = m_services.table;
    t.GetPlayer = [](XtraStageServices* self, XtraObject* player) -> XtraErr {
        Stage& stage = From(self);
        if (stage.m_playerError != XTRA_OK) {
            return stage.m_playerError;
        }
        *player = stage.Hand({Object::Player, {}, {}});
        return XTRA_OK;
    };
    t.GetActiveMovie = [](XtraStageServices* self, XtraObject player, XtraObject* movie) -> XtraErr {
        Stage& stage = From(self);
        // The kind is checked as well as the number, so a cast or member handle passed as a player
        // is refused.
        if (stage.Find(player, Object::Player) == nullptr) {
            return XTRA_E_NOT_FOUND;
        }
        *movie = stage.Hand({Object::Movie, {}, {}});
        return XTRA_OK;
    };
    t.GetCast = [](XtraStageServices* self, XtraObject movie, const char* name, XtraObject* cast) -> XtraErr {
        Stage& stage = From(self);
        if (stage.Find(movie, Object::Movie) == nullptr || stage.m_casts.count(name) == 0) {
            return XTRA_E_NOT_FOUND;
        }
        *cast = stage.Hand({Object::Cast, name, {}});
        return XTRA_OK;
    };
    t.GetMember = [](XtraStageServices* self, XtraObject cast, const char* name, XtraObject* member) -> XtraErr {
        Stage& stage = From(self);
        const Object* castObject = stage.Find(cast, Object::Cast);
        if (castObject == nullptr || stage.MemberHandlers(castObject->cast, name) == nullptr) {
            return XTRA_E_NOT_FOUND;
        }
        *member = stage.Hand({Object::Member, castObject->cast, name});
        return XTRA_OK;
    };
    t.CallHandler = [](XtraStageServices* self, XtraObject member, int32_t symbol, int32_t argCount,
                       const XtraValue* args, XtraValue* result) -> XtraErr {
        Stage& stage = From(self);
        const Object* memberObject = stage.Find(member, Object::Member);
        if (memberObject == nullptr) {
            return XTRA_E_NOT_FOUND;
        }
        std::string handler = stage.m_values.SymbolName(symbol);
        // Not null here: GetMember hands out only members it found, and AddMember adds or replaces
        // entries but removes none.
        const std::set<std::string>* handlers = stage.MemberHandlers(memberObject->cast, memberObject->member);
        // An unknown symbol gives an empty name, which a "*" set still accepts.
        if (handlers->count("*") == 0 && handlers->count(handler) == 0) {
            return XTRA_E_NOT_HANDLED;
        }
        HandlerCall call{memberObject->member, handler, {}};
        for (int32_t i = 0; i < argCount; ++i) {
            // Kept as text, because the plug-in may release the values right after the call.
            call.args.push_back(stage.m_values.Describe(args[i]));
        }
        // The echo comes before `call` is moved into the record; a call go with 1 and a prints
        // "go(1, a)".
        if (stage.m_echo != nullptr) {
            std::fprintf(stage.m_echo, "%s(", handler.c_str());
            for (size_t i = 0; i < call.args.size(); ++i) {
                std::fprintf(stage.m_echo, "%s%s", i == 0 ? "" : ", ", call.args[i].c_str());
            }
            std::fprintf(stage.m_echo, ")\n");
        }
        stage.m_calls.push_back(std::move(call));
        if (result != nullptr) {
            *result = XtraValue{XTRA_VOID, 0, 0};
        }
        return XTRA_OK;
    };
    t.Release = [](XtraStageServices* self, XtraObject object) {
        Stage& stage = From(self);
        // An unknown or already released handle erases nothing, so m_held keeps matching
        // m_objects.
        if (stage.m_objects.erase(object) != 0) {
            --stage.m_held;
        }
    };
}

// Adding the same member again replaces its handlers, also for handles already given out.
void Stage::AddMember(const std::string& cast, const std::string& member, const std::set<std::string>& handlers)
{
    m_casts[cast][member] = handlers;
}

// Each request gets a new number, even for the same object, and needs its own Release. Numbering
// starts at 1, so 0 is not handed out.
XtraObject Stage::Hand(Object object)
{
    XtraObject handle = m_nextObject++;
    m_objects.emplace(handle, std::move(object));
    ++m_held;
    return handle;
}

const Stage::Object* Stage::Find(XtraObject handle, Object::Kind kind) const
{
    auto found = m_objects.find(handle);
    return found != m_objects.end() && found->second.kind == kind ? &found->second : nullptr;
}

// "*" serves only names without an entry of their own and is not merged with them: if "door" lists
// only "open", "close" is refused there even when "*" allows everything.
const std::set<std::string>* Stage::MemberHandlers(const std::string& cast, const std::string& member) const
{
    auto castFound = m_casts.find(cast);
    if (castFound == m_casts.end()) {
        return nullptr;
    }
    auto memberFound = castFound->second.find(member);
    if (memberFound == castFound->second.end()) {
        memberFound = castFound->second.find("*");
    }
    return memberFound == castFound->second.end() ? nullptr : &memberFound->second;
}

} // namespace xtrahost

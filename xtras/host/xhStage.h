// A stand-in stage for the plug-ins: one player with one active movie, casts of named members and the
// handlers each member's script answers. Every handler call is recorded, and echoed when asked.
#pragma once

#include "xtras/host/xhValueStore.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace xtrahost {

struct HandlerCall {
    std::string member;
    std::string handler;
    std::vector<std::string> args; // as ValueStore::Describe shows them
};

class Stage {
public:
    explicit Stage(ValueStore& values);
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    XtraStageServices* Services() { return &m_services.table; }

    // "*" as a member name stands for every member; "*" as a handler for every handler.
    void AddMember(const std::string& cast, const std::string& member, const std::set<std::string>& handlers);
    void SetEcho(FILE* echo) { m_echo = echo; }
    // The error GetPlayer answers; XTRA_OK by default.
    void FailPlayer(XtraErr err) { m_playerError = err; }

    const std::vector<HandlerCall>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    // Objects handed out and not released yet.
    int HeldObjects() const { return m_held; }

private:
    struct ServiceTable {
        XtraStageServices table;
        Stage* stage;
    };
    struct Object {
        enum Kind { Player, Movie, Cast, Member } kind;
        std::string cast;
        std::string member;
    };
    static Stage& From(XtraStageServices* self);
    XtraObject Hand(Object object);
    const Object* Find(XtraObject handle, Object::Kind kind) const;
    const std::set<std::string>* MemberHandlers(const std::string& cast, const std::string& member) const;

    ServiceTable m_services;
    ValueStore& m_values;
    std::map<std::string, std::map<std::string, std::set<std::string>>> m_casts;
    std::map<XtraObject, Object> m_objects;
    XtraObject m_nextObject = 1;
    int m_held = 0;
    XtraErr m_playerError = XTRA_OK;
    FILE* m_echo = nullptr;
    std::vector<HandlerCall> m_calls;
};

} // namespace xtrahost

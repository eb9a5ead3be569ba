/*
 * Keeps a registry of named, typed settings and applies their value changes. Each variable enters
 * itself on construction and leaves on destruction, so lookups by name or prefix see the ones that
 * exist. The setters check a new value against its range or accept function, store it and call
 * Changed() only if it differs from the held one.
 */
#include "KSL/settings/crConfigVar.h"

#include <cmath>
#include <map>
#include <string_view>
#include <vector>

#include "KSL/core/crSync.h"

namespace KGE {

namespace {

// Created by the first variable's constructor during static initialisation, before anything else
// of this unit has run, so both are plain pointers that start as null.
std::map<std::string, LuaVar*>* g_registry = nullptr;
// Later registrations of a name the registry already holds, kept to be reported at start.
std::vector<LuaVar*>* g_duplicates = nullptr;
KSL::CriticalSection* g_LuaVarLock = nullptr;

} // namespace

LuaVar::LuaVar(const char* name, ChangeCallback callback, Kind kind) : m_name(name), m_callback(callback), m_kind(kind)
{
    InitRegistry();
    KSL::ScopedLock lock(g_LuaVarLock);
    // The first variable of a name keeps the entry and is the one Find returns; emplace leaves it
    // alone when a second arrives.
    if (!g_registry->emplace(name, this).second)
        g_duplicates->push_back(this);
}

LuaVar::~LuaVar()
{
    // A null lock means DoneRegistry has already deleted the containers, so a variable destroyed
    // later must not touch them.
    if (!g_LuaVarLock)
        return;
    KSL::ScopedLock lock(g_LuaVarLock);
    auto found = g_registry->find(m_name);
    // A duplicate shares its name with the registered variable, so the pointer is compared to keep
    // its destruction from removing the other's entry.
    if (found != g_registry->end() && found->second == this)
        g_registry->erase(found);
    std::erase(*g_duplicates, this);
}

const char* LuaVar::TypeName() const
{
    switch (m_kind) {
    case Kind::Int: return "int";
    case Kind::Bool: return "bool";
    case Kind::Float: return "float";
    case Kind::Str: return "str";
    }
    return "";
}

void LuaVar::Touch()
{
    // Set before the callback, so a callback that looks at the flag already finds it true.
    m_touched.store(true, std::memory_order_relaxed);
    if (m_callback)
        m_callback(this);
}

LuaVar* LuaVar::Find(const char* name)
{
    InitRegistry();
    KSL::ScopedLock lock(g_LuaVarLock);
    auto found = g_registry->find(name);
    return found == g_registry->end() ? nullptr : found->second;
}

void LuaVar::ForEachWithPrefix(const char* prefix, const std::function<void(LuaVar&)>& visit)
{
    InitRegistry();
    const std::string_view wanted(prefix);
    for (auto& [name, variable] : *g_registry) {
        // A name shorter than the prefix does not match, and an empty prefix matches every name.
        // Visits follow the map's ascending name order.
        if (name.compare(0, wanted.size(), wanted) == 0)
            visit(*variable);
    }
}

std::vector<std::string> LuaVar::GetDuplicateNames()
{
    InitRegistry();
    KSL::ScopedLock lock(g_LuaVarLock);
    std::vector<std::string> names;
    for (const LuaVar* variable : *g_duplicates)
        names.emplace_back(variable->GetName());
    return names;
}

std::vector<std::string> LuaVar::GetNamesOutOfRange()
{
    InitRegistry();
    KSL::ScopedLock lock(g_LuaVarLock);
    std::vector<std::string> names;
    for (const auto& [name, variable] : *g_registry)
        if (!variable->IsInRange())
            names.push_back(name);
    return names;
}

// Creates whatever is still null, so a variable can register whichever unit's static
// initialisation runs first.
void LuaVar::InitRegistry()
{
    if (!g_LuaVarLock)
        g_LuaVarLock = new KSL::CriticalSection;
    if (!g_registry)
        g_registry = new std::map<std::string, LuaVar*>;
    if (!g_duplicates)
        g_duplicates = new std::vector<LuaVar*>;
}

void LuaVar::DoneRegistry()
{
    delete g_registry;
    g_registry = nullptr;
    delete g_duplicates;
    g_duplicates = nullptr;
    delete g_LuaVarLock;
    g_LuaVarLock = nullptr;
}

bool LuaInt::SetValue(int32_t value)
{
    if (!m_range.clamps && !m_range.Contains(value))
        return false;
    // Held comes before the comparison, so a value that it maps to the current one causes no
    // Changed().
    value = m_range.Held(value);
    if (value != GetValue()) {
        m_value.store(value, std::memory_order_relaxed);
        Changed();
    }
    return true;
}

void LuaBool::SetValue(bool value)
{
    if (value != GetValue()) {
        m_value.store(value, std::memory_order_relaxed);
        Changed();
    }
}

bool LuaFloat::SetValue(float value)
{
    // NaN and infinities are refused even by a clamping range; a stored NaN would compare unequal
    // to itself and report a change on each call.
    if (!std::isfinite(value) || (!m_range.clamps && !m_range.Contains(value)))
        return false;
    value = m_range.Held(value);
    if (value != GetValue()) {
        m_value.store(value, std::memory_order_relaxed);
        Changed();
    }
    return true;
}

std::string LuaStr::GetValue() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_value;
}

bool LuaStr::Assign(const std::string& text)
{
    if (m_accept && !m_accept(text))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (text == m_value)
            return true;
        m_value = text;
    }
    // Called after the lock is released: std::mutex is not recursive, so code run from here that
    // calls GetValue would otherwise deadlock.
    Changed();
    return true;
}

} // namespace KGE

#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct lua_State;

namespace KGE {

// A configuration variable: an engine value with a script name ("config.Developer"). Each is a
// static object of the subsystem that reads it; scripts read and change it through EnumVars,
// GetVar, SetVar and Touch. A change made by a script runs the variable's callback. The script
// thread writes the values while the render and frame-building threads read them, so plain values
// are atomics (each read sees a whole value; no ordering between variables is promised).
class LuaVar {
public:
    using ChangeCallback = void (*)(LuaVar* variable);

    LuaVar(const char* name, ChangeCallback callback);
    virtual ~LuaVar();
    LuaVar(const LuaVar&) = delete;
    LuaVar& operator=(const LuaVar&) = delete;

    // Takes the value at `index`; false when the value does not fit the kind.
    virtual bool SetFromLua(lua_State* L, int index) = 0;
    virtual void Push(lua_State* L) = 0;
    virtual const char* TypeName() const = 0;

    const char* GetName() const { return m_name; }
    // Scripts read such a variable but SetVar refuses to change it: only the engine gives it its
    // value.
    bool IsEngineOnly() const { return m_engineOnly; }
    bool IsTouched() const { return m_touched.load(std::memory_order_relaxed); }
    // Readers that act once per change clear the mark when they have seen it.
    void ClearTouched() { m_touched.store(false, std::memory_order_relaxed); }
    // Marks the variable touched and runs its callback.
    void Touch();

    static LuaVar* Find(const char* name);
    static void InitRegistry();
    static void DoneRegistry();

protected:
    // Called by the kinds after they stored a new value.
    void Changed() { Touch(); }
    void MakeEngineOnly() { m_engineOnly = true; }

private:
    const char* m_name;
    ChangeCallback m_callback;
    std::atomic<bool> m_touched{false};
    bool m_engineOnly = false;
};

class LuaInt : public LuaVar {
public:
    LuaInt(const char* name, ChangeCallback callback, int32_t value) : LuaVar(name, callback), m_value(value) {}
    bool SetFromLua(lua_State* L, int index) override;
    void Push(lua_State* L) override;
    const char* TypeName() const override { return "int"; }
    int32_t GetValue() const { return m_value.load(std::memory_order_relaxed); }
    operator int32_t() const { return GetValue(); }

private:
    std::atomic<int32_t> m_value;
};

class LuaBool : public LuaVar {
public:
    LuaBool(const char* name, ChangeCallback callback, bool value) : LuaVar(name, callback), m_value(value) {}
    bool SetFromLua(lua_State* L, int index) override;
    void Push(lua_State* L) override;
    const char* TypeName() const override { return "bool"; }
    bool GetValue() const { return m_value.load(std::memory_order_relaxed); }
    operator bool() const { return GetValue(); }
    // The engine's setter, with the same change rule as a script change.
    void Assign(bool value);

private:
    std::atomic<bool> m_value;
};

// A flag that only the engine sets; scripts read it.
class LuaEngineBool : public LuaBool {
public:
    LuaEngineBool(const char* name, ChangeCallback callback, bool value) : LuaBool(name, callback, value)
    {
        MakeEngineOnly();
    }
};

// Reaches scripts as text formatted with "%.5f" (script numbers are integers).
class LuaFloat : public LuaVar {
public:
    LuaFloat(const char* name, ChangeCallback callback, float value) : LuaVar(name, callback), m_value(value) {}
    bool SetFromLua(lua_State* L, int index) override;
    void Push(lua_State* L) override;
    const char* TypeName() const override { return "float"; }
    float GetValue() const { return m_value.load(std::memory_order_relaxed); }
    operator float() const { return GetValue(); }

private:
    std::atomic<float> m_value;
};

// Engine threads read text variables while the script thread may change them, so the text is
// guarded and read as a copy.
class LuaStr : public LuaVar {
public:
    LuaStr(const char* name, ChangeCallback callback, const char* value) : LuaVar(name, callback), m_value(value) {}
    bool SetFromLua(lua_State* L, int index) override;
    void Push(lua_State* L) override;
    const char* TypeName() const override { return "str"; }
    std::string GetValue() const;
    // The engine's setter, with the same change rule as a script change.
    void Assign(const std::string& text);

private:
    mutable std::mutex m_lock;
    std::string m_value;
};

// Registers EnumVars, Touch, GetVar and SetVar as globals of g_pLuaState.
void LuaRegisterVarFunctions();
void LuaRegisterVarFunctions(lua_State* L);

} // namespace KGE

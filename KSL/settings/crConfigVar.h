// Namespace KGE, not KSL: LuaVar and its kinds are the engine's own published names for its
// configuration variables. They live in the system library so that every layer can declare and read
// settings without the script machine; the script layer binds them by name (KGE/lua/luaVars.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace KGE {

// A configuration variable: an engine value with a script name ("config.Developer"). Each is a
// static object of the subsystem that reads it and registers itself by name as it is constructed.
// A change of value, or a touch, marks the variable touched and runs its callback. The script
// thread writes the values while the render and frame-building threads read them, so plain values
// are atomics (each read sees a whole value; no ordering between variables is promised).
class LuaVar {
public:
    using ChangeCallback = void (*)(LuaVar* variable);
    enum class Kind { Int, Bool, Float, Str };

    virtual ~LuaVar();
    LuaVar(const LuaVar&) = delete;
    LuaVar& operator=(const LuaVar&) = delete;

    const char* GetName() const { return m_name; }
    Kind GetKind() const { return m_kind; }
    // The kind as scripts name it: "int", "bool", "float" or "str".
    const char* TypeName() const;
    // Scripts read such a variable but SetVar refuses to change it: only the engine gives it its
    // value.
    bool IsEngineOnly() const { return m_engineOnly; }
    bool IsTouched() const { return m_touched.load(std::memory_order_relaxed); }
    // Readers that act once per change clear the mark when they have seen it.
    void ClearTouched() { m_touched.store(false, std::memory_order_relaxed); }
    // Marks the variable touched and runs its callback.
    void Touch();

    // The variable first registered under the name.
    static LuaVar* Find(const char* name);
    // Names registered more than once, one entry per extra registration. One name is one setting:
    // a second copy would never see the value a script gives the first, so the program refuses to
    // start while this is not empty.
    static std::vector<std::string> GetDuplicateNames();
    // Number settings whose value lies outside their declared range: at start, a default that
    // contradicts its own range, which the program refuses like a duplicate name.
    static std::vector<std::string> GetNamesOutOfRange();
    // Visits the variables whose names begin with `prefix`, in byte-wise name order. The registry
    // does not change after static initialisation, so the walk takes no lock.
    static void ForEachWithPrefix(const char* prefix, const std::function<void(LuaVar&)>& visit);
    static void InitRegistry();
    static void DoneRegistry();

protected:
    LuaVar(const char* name, ChangeCallback callback, Kind kind);
    // Called by the kinds after they stored a new value.
    void Changed() { Touch(); }
    void MakeEngineOnly() { m_engineOnly = true; }
    virtual bool IsInRange() const { return true; }

private:
    const char* m_name;
    ChangeCallback m_callback;
    Kind m_kind;
    std::atomic<bool> m_touched{false};
    bool m_engineOnly = false;
};

// The values a number setting can hold, declared where it is registered: the range its readers
// serve. A value from outside is refused and the setting keeps what it had; a setting declared with
// Clamped holds such a value to the nearer end instead.
template <class T>
struct SettingRange {
    T min;
    T max;
    bool clamps;

    T Held(T value) const { return value < min ? min : max < value ? max : value; }
    bool Contains(T value) const { return !(value < min) && !(max < value); }
};

template <class T>
constexpr SettingRange<T> Within(T min, T max)
{
    return {min, max, false};
}
template <class T>
constexpr SettingRange<T> Clamped(T min, T max)
{
    return {min, max, true};
}
// An integer setting read as off (0) or on (1).
constexpr SettingRange<int32_t> kOnOff = Within(0, 1);
// Every 32-bit pattern means something: colours, masks, signed offsets.
constexpr SettingRange<int32_t> kAnyInt =
    Within(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
constexpr SettingRange<float> kAnyFloat =
    Within(std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max());

// Each kind's setter stores a value that differs from the current one and reports the change; the
// current value changes nothing (no callback, the mark stays as it was). A number setter answers
// false, and changes nothing, for a value its range refuses.
class LuaInt : public LuaVar {
public:
    using Range = SettingRange<int32_t>;
    LuaInt(const char* name, ChangeCallback callback, int32_t value, Range range = kAnyInt)
        : LuaVar(name, callback, Kind::Int), m_value(value), m_range(range)
    {}
    int32_t GetValue() const { return m_value.load(std::memory_order_relaxed); }
    operator int32_t() const { return GetValue(); }
    bool SetValue(int32_t value);
    const Range& GetRange() const { return m_range; }

protected:
    bool IsInRange() const override { return m_range.Contains(GetValue()); }

private:
    std::atomic<int32_t> m_value;
    Range m_range;
};

class LuaBool : public LuaVar {
public:
    LuaBool(const char* name, ChangeCallback callback, bool value) : LuaVar(name, callback, Kind::Bool), m_value(value)
    {}
    bool GetValue() const { return m_value.load(std::memory_order_relaxed); }
    operator bool() const { return GetValue(); }
    void SetValue(bool value);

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

class LuaFloat : public LuaVar {
public:
    using Range = SettingRange<float>;
    LuaFloat(const char* name, ChangeCallback callback, float value, Range range = kAnyFloat)
        : LuaVar(name, callback, Kind::Float), m_value(value), m_range(range)
    {}
    float GetValue() const { return m_value.load(std::memory_order_relaxed); }
    operator float() const { return GetValue(); }
    // NaN and the infinities are never a setting's value: no reader computes with them.
    bool SetValue(float value);
    const Range& GetRange() const { return m_range; }

protected:
    bool IsInRange() const override { return m_range.Contains(GetValue()); }

private:
    std::atomic<float> m_value;
    Range m_range;
};

// Engine threads read text variables while the script thread may change them, so the text is
// guarded and read as a copy.
class LuaStr : public LuaVar {
public:
    // Whether a text names something the variable can stand for (a folder that exists, say).
    using Accept = bool (*)(const std::string& text);

    LuaStr(const char* name, ChangeCallback callback, const char* value, Accept accept = nullptr)
        : LuaVar(name, callback, Kind::Str), m_accept(accept), m_value(value)
    {}
    std::string GetValue() const;
    // False, and the value in force stays, for a text the variable does not accept.
    bool Assign(const std::string& text);

private:
    const Accept m_accept;
    mutable std::mutex m_lock;
    std::string m_value;
};

// A setting that a higher library registers and a lower one reads: the lower library cannot name the
// owner's variable, so it finds it by name on the first read that succeeds. In a program linked
// without the owner, every read gives `fallback`, the owner's initial value.
template <class Var>
class LuaVarByName {
public:
    using Value = decltype(std::declval<const Var&>().GetValue());

    LuaVarByName(const char* name, Value fallback) : m_name(name), m_fallback(fallback) {}
    Value GetValue() const
    {
        const Var* variable = m_variable.load(std::memory_order_acquire);
        if (!variable) {
            variable = dynamic_cast<const Var*>(LuaVar::Find(m_name));
            m_variable.store(variable, std::memory_order_release);
        }
        return variable ? variable->GetValue() : m_fallback;
    }
    operator Value() const { return GetValue(); }

private:
    const char* m_name;
    Value m_fallback;
    mutable std::atomic<const Var*> m_variable{nullptr};
};

} // namespace KGE

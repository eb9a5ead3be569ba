#pragma once
// Engine work that calls a script in its midst (an object's delete and the other members the engine
// calls, a query's filter, a collision's unit filter, an editor hook) holds what a world change would
// free: the objects it works on, the map, its results. While such a call is under way the world must
// not change: a change asked for there waits for the frame's end. Each thread has its scopes; the
// script thread runs these calls.
namespace KGE {

class ScriptCallbackScope {
public:
    explicit ScriptCallbackScope(const char* callback);
    ~ScriptCallbackScope();
    ScriptCallbackScope(const ScriptCallbackScope&) = delete;
    ScriptCallbackScope& operator=(const ScriptCallbackScope&) = delete;

    // The innermost callback under way; null when the engine is in none.
    static const char* Current();

private:
    const char* m_callback;
    ScriptCallbackScope* m_outer;
};

} // namespace KGE

#pragma once
#include <cstdint>
#include <string>

#include "KGE/lua/luaStackTop.h"
#include "KSL/core/crRefCounted.h"

namespace KGE {

inline constexpr char kLuaTableReaderError[] = "Lua Table Reader Error";

// Steps through a script table that engine code reads at load time. It works on the stack of
// g_pLuaState and keeps the walked tables, the current key and the current value there while it
// lives; enumerators nest only in stack order.
class CBaseTableEnum : public virtual KSL::CRefCounted {
public:
    bool HasEntry() const { return m_valuePushed; }
    // The current key as text (numbers with "%d"); the key on the stack stays as it is.
    std::string GetKey() const;
    // The current value as text; then the stack is set to `level` (pass the current top).
    std::string GetValueString(int level) const;
    // A number as it is; a string with "%x" after "0x", else "%d". Null or the error kind.
    const char* GetValueInt(int32_t& out, int level) const;

protected:
    CBaseTableEnum();
    // Walks the dotted path from the globals down to a table; null or the error kind.
    const char* WalkPath(const char* path);
    // Takes the table at the top of the stack; null or the error kind.
    const char* TakeTopTable();
    // Steps to the next entry whose value passes `wanted`; false at the end.
    bool Step(bool (*wanted)(int type));

private:
    LuaStackTop m_saved;
    int m_tableIndex = 0;
    bool m_valuePushed = false;
};

// Stops at entries whose value is a table.
class CTableEnum : public CBaseTableEnum {
public:
    bool Next();

private:
    friend const char* CreateTableEnum(KSL::RCPtr<CTableEnum>&, const char*, ...);
};

// Stops at entries whose value is a number or a string.
class CValueEnum : public CBaseTableEnum {
public:
    bool Next();

private:
    friend const char* CreateValueEnum(KSL::RCPtr<CValueEnum>&, const char*, ...);
    friend const char* CreateValueEnumAt(KSL::RCPtr<CValueEnum>&);
};

// The factories stand the new enumerator on its first entry; each returns null or the error kind
// and leaves the pointer null on failure. The path is formatted like printf into 256 bytes.
const char* CreateTableEnum(KSL::RCPtr<CTableEnum>& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
const char* CreateValueEnum(KSL::RCPtr<CValueEnum>& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Over the table at the top of the stack (typically the value of an enclosing CTableEnum).
const char* CreateValueEnumAt(KSL::RCPtr<CValueEnum>& out);

} // namespace KGE

/*
 * Keeps the strings and symbols behind the values that cross the plug-in boundary. Each service
 * callback finds its store through From and passes the work to the matching method. Integers
 * travel inside the XtraValue, strings as handles into m_strings until Release, and symbols as
 * positions in m_symbols.
 */
#include "xtras/host/xhValueStore.h"

#include <algorithm>
#include <cstring>
#include <cstddef>

namespace xtrahost {

// Relies on the table lying inside this store's m_services, so a copied table would not lead back.
ValueStore& ValueStore::From(XtraValueServices* self)
{
    return *reinterpret_cast<ServiceTable*>(reinterpret_cast<char*>(self) - offsetof(ServiceTable, table))->store;
}

ValueStore::ValueStore()
{
    m_services.store = this;
    XtraValueServices& t = m_services.table;
    t.IntegerToValue = [](XtraValueServices* self, int32_t number, XtraValue* out) -> XtraErr {
        *out = From(self).Integer(number);
        return XTRA_OK;
    };
    t.ValueToInteger = [](XtraValueServices*, const XtraValue* value, int32_t* out) -> XtraErr {
        if (value->type != XTRA_INTEGER) {
            return XTRA_E_WRONG_TYPE;
        }
        *out = value->integer;
        return XTRA_OK;
    };
    t.StringToValue = [](XtraValueServices* self, const char* text, XtraValue* out) -> XtraErr {
        *out = From(self).String(text);
        return XTRA_OK;
    };
    t.ValueToString = [](XtraValueServices* self, const XtraValue* value, char* buffer, int32_t size) -> XtraErr {
        const std::string* text = From(self).Text(*value);
        if (text == nullptr || size <= 0) {
            return XTRA_E_WRONG_TYPE;
        }
        // One byte is kept for the NUL: "hello" with size 4 copies 3 bytes, gives "hel" and
        // answers XTRA_E_TOO_LONG, while size 6 fits it whole.
        size_t copied = std::min(text->size(), size_t(size - 1));
        std::memcpy(buffer, text->data(), copied);
        buffer[copied] = '\0';
        return copied == text->size() ? XTRA_OK : XTRA_E_TOO_LONG;
    };
    t.StringToSymbol = [](XtraValueServices* self, const char* text, int32_t* symbol) -> XtraErr {
        *symbol = From(self).Symbol(text).integer;
        return XTRA_OK;
    };
    t.ReleaseValue = [](XtraValueServices* self, XtraValue* value) { From(self).Release(*value); };
}

XtraValue ValueStore::Integer(int32_t number) const
{
    return XtraValue{XTRA_INTEGER, number, 0};
}

// Equal texts get separate handles, so releasing one leaves the other intact.
XtraValue ValueStore::String(const std::string& text)
{
    uintptr_t handle = m_nextString++;
    m_strings.emplace(handle, text);
    return XtraValue{XTRA_STRING, 0, handle};
}

// The id is the position plus one: the first name gets 1, the next new one 2, and repeating the
// first gives 1 again. Names are only appended, so ids stay valid.
XtraValue ValueStore::Symbol(const std::string& name)
{
    for (size_t i = 0; i < m_symbols.size(); ++i) {
        if (m_symbols[i] == name) {
            return XtraValue{XTRA_SYMBOL, int32_t(i + 1), 0};
        }
    }
    m_symbols.push_back(name);
    return XtraValue{XTRA_SYMBOL, int32_t(m_symbols.size()), 0};
}

// Resetting the value makes a second release harmless. A leftover copy is harmless too, since
// handles are not reused and erasing a missing one does nothing.
void ValueStore::Release(XtraValue& value)
{
    if (value.type == XTRA_STRING) {
        m_strings.erase(value.handle);
    }
    value = XtraValue{XTRA_VOID, 0, 0};
}

// The pointer is good only until that string is released.
const std::string* ValueStore::Text(const XtraValue& value) const
{
    if (value.type != XTRA_STRING) {
        return nullptr;
    }
    auto found = m_strings.find(value.handle);
    return found == m_strings.end() ? nullptr : &found->second;
}

// Ids outside 1 to the number of symbols give an empty name.
std::string ValueStore::SymbolName(int32_t symbol) const
{
    return symbol >= 1 && size_t(symbol) <= m_symbols.size() ? m_symbols[size_t(symbol) - 1] : std::string();
}

std::string ValueStore::Describe(const XtraValue& value) const
{
    switch (value.type) {
    case XTRA_INTEGER: return std::to_string(value.integer);
    case XTRA_STRING: {
        const std::string* text = Text(value);
        // A copy of a value can outlast its string, so a missing text is shown rather than
        // followed.
        return text != nullptr ? *text : std::string("<released string>");
    }
    case XTRA_SYMBOL: return "#" + SymbolName(value.integer);
    default: return "<void>";
    }
}

} // namespace xtrahost

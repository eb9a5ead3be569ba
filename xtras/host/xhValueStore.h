// The host's values: integers, strings and symbols, as the plug-ins reach them through the value
// services. Strings live here until released; symbols are interned for the store's life.
#pragma once

#include "xtras/host/xtraInterface.h"

#include <map>
#include <string>
#include <vector>

namespace xtrahost {

class ValueStore {
public:
    ValueStore();
    ValueStore(const ValueStore&) = delete;
    ValueStore& operator=(const ValueStore&) = delete;

    XtraValueServices* Services() { return &m_services.table; }

    XtraValue Integer(int32_t number) const;
    XtraValue String(const std::string& text);
    XtraValue Symbol(const std::string& name);
    void Release(XtraValue& value);

    // A value as a person reads it: a number, a text, #symbol or <void>.
    std::string Describe(const XtraValue& value) const;
    const std::string* Text(const XtraValue& value) const;
    std::string SymbolName(int32_t symbol) const;
    size_t LiveStrings() const { return m_strings.size(); }

private:
    struct ServiceTable {
        XtraValueServices table;
        ValueStore* store;
    };
    static ValueStore& From(XtraValueServices* self);

    ServiceTable m_services;
    std::map<uintptr_t, std::string> m_strings;
    uintptr_t m_nextString = 1;
    std::vector<std::string> m_symbols;
};

} // namespace xtrahost

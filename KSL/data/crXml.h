#pragma once
#include "KSL/core/crRefCounted.h"
#include "KSL/core/crStrID.h"

#include <cstdint>
#include <string>

namespace KSL {

class IXmlParser;

// An element as readers see it while it is open: name, attributes and, at its end, its text.
class IXmlElement {
public:
    virtual ~IXmlElement() = default;
    virtual IXmlParser* GetParser() = 0;
    virtual const char* GetName() = 0;
    virtual StrID GetNameID() = 0;
    virtual IXmlElement* GetParent() = 0;
    // g_NullStrID when the index is out of range.
    virtual StrID GetAttributeNameID(uint32_t index) = 0;
    // Null when the element has no such attribute.
    virtual const char* GetAttribute(const StrID& name) = 0;
    virtual int GetAttributeInt(const StrID& name) = 0;
    // A comma stands for the decimal point ("1,5" is 1.5).
    virtual float GetAttributeFloat(const StrID& name) = 0;
    virtual std::string& GetAttributeString(std::string& out, const StrID& name) = 0;
    virtual uint32_t GetAttributeCount() = 0;
    virtual const char* GetAttributeName(uint32_t index) = 0;
    virtual const char* GetAttributeValue(uint32_t index) = 0;
    // The character data directly inside the element (not that of its children).
    virtual const char* GetText() = 0;
    virtual uint32_t GetTextLength() = 0;
};

// Receives the elements of a parse. Returning an error text stops the parse with that text.
class IXmlReader {
public:
    virtual const char* OnElementStart(IXmlElement* element) = 0;
    virtual const char* OnElementEnd(IXmlElement* element) = 0;

protected:
    ~IXmlReader() = default;
};

} // namespace KSL

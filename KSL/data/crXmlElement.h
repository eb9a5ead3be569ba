/*
 * Holds one open element: the parser creates it at the start tag, appends text while it is on top
 * of the stack and deletes it after the end tag.
 */
#pragma once
#include "KSL/data/crXml.h"

#include <vector>

namespace KSL {

class CXmlElement : public IXmlElement {
public:
    CXmlElement(IXmlParser* parser, IXmlElement* parent, const char* name, const char** attributes);

    IXmlParser* GetParser() override { return m_parser; }
    const char* GetName() override { return m_name.c_str(); }
    StrID GetNameID() override { return m_nameId; }
    IXmlElement* GetParent() override { return m_parent; }
    StrID GetAttributeNameID(uint32_t index) override;
    const char* GetAttribute(const StrID& name) override;
    int GetAttributeInt(const StrID& name) override;
    float GetAttributeFloat(const StrID& name) override;
    std::string& GetAttributeString(std::string& out, const StrID& name) override;
    uint32_t GetAttributeCount() override { return static_cast<uint32_t>(m_attributes.size()); }
    const char* GetAttributeName(uint32_t index) override;
    const char* GetAttributeValue(uint32_t index) override;
    // The pointer may become invalid when more text is appended, so read it at the element's end.
    const char* GetText() override { return m_text.c_str(); }
    uint32_t GetTextLength() override { return static_cast<uint32_t>(m_text.size()); }

    // Expat may deliver one run of text in several calls, so pieces are added, not assigned.
    void AppendText(const char* text, size_t length) { m_text.append(text, length); }

private:
    struct Attribute {
        StrID nameId;
        std::string name;
        std::string value;
    };

    std::string m_name;
    StrID m_nameId;
    std::string m_text;
    // Not owned. It is null for the root; otherwise the parent lies below this element on the
    // parser's stack and outlives it.
    IXmlElement* m_parent;
    IXmlParser* m_parser;
    std::vector<Attribute> m_attributes;
};

} // namespace KSL

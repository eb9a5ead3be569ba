/*
 * Copies an element's name and attributes when it is built and answers lookups from those copies.
 * The typed getters all go through GetAttribute and turn a missing attribute into zero or an empty
 * string.
 */
#include "KSL/data/crXmlElement.h"

#include "KSL/data/crCNumbers.h"

namespace KSL {

CXmlElement::CXmlElement(IXmlParser* parser, IXmlElement* parent, const char* name, const char** attributes)
    : m_name(name), m_nameId(name), m_parent(parent), m_parser(parser)
{
    m_attributes.reserve(8);
    // The array holds name and value in turn and ends with a null name. Both are copied because
    // Expat's strings last only for the callback.
    for (const char** pair = attributes; pair && pair[0]; pair += 2)
        m_attributes.push_back(Attribute{StrID(pair[0]), pair[0], pair[1]});
}

StrID CXmlElement::GetAttributeNameID(uint32_t index)
{
    return index < m_attributes.size() ? m_attributes[index].nameId : g_NullStrID;
}

const char* CXmlElement::GetAttribute(const StrID& name)
{
    for (const Attribute& attribute : m_attributes)
        if (attribute.nameId == name)
            return attribute.value.c_str();
    return nullptr;
}

int CXmlElement::GetAttributeInt(const StrID& name)
{
    const char* value = GetAttribute(name);
    // A missing attribute and one with the value "0" give the same result; GetAttribute tells them
    // apart.
    return value ? AtoiC(value) : 0;
}

float CXmlElement::GetAttributeFloat(const StrID& name)
{
    const char* value = GetAttribute(name);
    if (!value)
        return 0.0f;
    std::string text = value;
    // Only the first comma is changed, in a copy, so the stored value keeps its spelling.
    if (const size_t comma = text.find(','); comma != std::string::npos)
        text[comma] = '.';
    return static_cast<float>(StrToDoubleC(text.c_str()));
}

std::string& CXmlElement::GetAttributeString(std::string& out, const StrID& name)
{
    const char* value = GetAttribute(name);
    out = value ? value : "";
    return out;
}

const char* CXmlElement::GetAttributeName(uint32_t index)
{
    // Out of range gives null here, unlike GetAttributeNameID, which gives g_NullStrID.
    return index < m_attributes.size() ? m_attributes[index].name.c_str() : nullptr;
}

const char* CXmlElement::GetAttributeValue(uint32_t index)
{
    return index < m_attributes.size() ? m_attributes[index].value.c_str() : nullptr;
}

} // namespace KSL

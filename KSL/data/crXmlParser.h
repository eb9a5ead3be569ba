#pragma once
#include "KSL/data/crXml.h"
#include "KSL/fs/fsInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct XML_ParserStruct;

namespace KSL {

class CXmlElement;

// Parses one document and hands its elements to a reader. A parser serves one document only.
class IXmlParser : public virtual IRefCounted {
public:
    // Reads the whole block and parses it; the reader's first error text, or the syntax error's kind.
    virtual const char* Parse(RCPtr<IBlock> block, IXmlReader* reader) = 0;
    // Expat's own message for the last syntax error, null when there is none.
    virtual const char* GetErrorString() = 0;
    virtual int32_t GetErrorLine() = 0;
    virtual int32_t GetErrorColumn() = 0;
};

class CXmlParser : public IXmlParser, public CRefCounted {
public:
    CXmlParser();
    ~CXmlParser() override;

    const char* Parse(RCPtr<IBlock> block, IXmlReader* reader) override;
    // Parses the whole text as one final buffer.
    const char* ParseText(const char* text, size_t length, IXmlReader* reader);

    const char* GetErrorString() override;
    int32_t GetErrorLine() override { return m_errorLine; }
    int32_t GetErrorColumn() override { return m_errorColumn; }
    // The line the parser stands on: inside a reader's callback, the line of the element it was given.
    int32_t GetCurrentLine();

private:
    static void OnStart(void* user, const char* name, const char** attributes);
    static void OnEnd(void* user, const char* name);
    static void OnText(void* user, const char* text, int length);
    void StopWith(const char* error);
    void ClearStack();

    XML_ParserStruct* m_parser = nullptr;
    IXmlReader* m_reader = nullptr;
    std::vector<CXmlElement*> m_stack;
    const char* m_callbackError = nullptr;
    int32_t m_errorCode = 0;
    int32_t m_errorLine = -1;
    int32_t m_errorColumn = -1;
};

RCPtr<IXmlParser>* CreateXmlParser(RCPtr<IXmlParser>* out);

// The error kind of an Expat error code.
const char* XmlErrorKind(int code);

} // namespace KSL

/*
 * Drives Expat over one complete buffer and turns its callbacks into calls on a reader. Parse
 * loads the block and passes it to ParseText, during which OnStart pushes an element, OnText fills
 * the top one and OnEnd shows it to the reader before deleting it. The stack owns the open
 * elements. An error from a callback is kept in m_callbackError, which silences later events and
 * becomes the result; otherwise Expat's own code is mapped to an error kind.
 */
#include "KSL/data/crXmlParser.h"

#include "KSL/core/crAllocator.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crXmlElement.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace KSL {

namespace {

// Expat's memory goes through the global allocator. Each block carries its size in front, in a
// prefix wide enough to keep the payload aligned for any type.
constexpr size_t kPrefix = 16;

void* XmlMalloc(size_t size)
{
    if (size == 0)
        return nullptr;
    auto* block = static_cast<unsigned char*>(MemAlloc(size + kPrefix));
    if (!block)
        return nullptr;
    // The size is kept for XmlRealloc, which must know how many bytes to copy.
    memcpy(block, &size, sizeof(size));
    return block + kPrefix;
}

void XmlFree(void* pointer)
{
    if (pointer)
        MemFree(static_cast<unsigned char*>(pointer) - kPrefix);
}

// Allocates anew, copies and frees. If the allocation fails the old block stays valid, as Expat
// expects of a realloc.
void* XmlRealloc(void* pointer, size_t size)
{
    if (size == 0) {
        XmlFree(pointer);
        return nullptr;
    }
    if (!pointer)
        return XmlMalloc(size);
    void* resized = XmlMalloc(size);
    if (!resized)
        return nullptr;
    size_t oldSize;
    memcpy(&oldSize, static_cast<unsigned char*>(pointer) - kPrefix, sizeof(oldSize));
    // Growing from 32 to 64 bytes copies 32; shrinking from 64 to 20 copies 20.
    memcpy(resized, pointer, std::min(oldSize, size));
    XmlFree(pointer);
    return resized;
}

const XML_Memory_Handling_Suite kMemorySuite = {&XmlMalloc, &XmlRealloc, &XmlFree};

// Indexed by Expat's error code, so the order must follow its XML_Error enumeration; entry 0 is
// "no error".
const char* const kErrorKinds[] = {
    nullptr,
    Error::XmlNoMemory,
    Error::XmlSyntaxError,
    Error::XmlNoElements,
    Error::XmlInvalidToken,
    Error::XmlUnclosedToken,
    Error::XmlPartialChar,
    Error::XmlTagMismatch,
    Error::XmlDuplicateAttribute,
    Error::XmlJunkAfterDocElement,
    Error::XmlParamEntityRef,
    Error::XmlUndefinedEntity,
    Error::XmlRecursiveEntityRef,
    Error::XmlAsyncEntity,
    Error::XmlBadCharRef,
    Error::XmlBinaryEntityRef,
    Error::XmlAttrExternalEntityRef,
    Error::XmlMisplacedXmlPi,
    Error::XmlUnknownEncoding,
    Error::XmlIncorrectEncoding,
    Error::XmlUnclosedCDataSection,
    Error::XmlExternalEntityHandling,
    Error::XmlNotStandalone,
    Error::XmlUnexpectedState,
    Error::XmlEntityDeclaredInPe,
    Error::XmlFeatureRequestedInDtd,
    Error::XmlCantChangeFeature,
    Error::XmlUnboundPrefix,
};

constexpr char kXmlError[] = "XML Error";

} // namespace

const char* XmlErrorKind(int code)
{
    constexpr int kKnown = sizeof(kErrorKinds) / sizeof(kErrorKinds[0]);
    // The table ends at code 27; higher codes, as well as 0 and negative ones, get the general
    // text.
    return code >= 1 && code < kKnown ? kErrorKinds[code] : kXmlError;
}

// A constructor cannot return an error, so a failed Expat creation leaves m_parser null and
// ParseText reports it.
CXmlParser::CXmlParser()
{
    m_stack.reserve(8);
    // The null encoding leaves the choice to the document; the null separator turns namespace
    // processing off.
    m_parser = XML_ParserCreate_MM(nullptr, &kMemorySuite, nullptr);
    if (m_parser) {
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &CXmlParser::OnStart, &CXmlParser::OnEnd);
        XML_SetCharacterDataHandler(m_parser, &CXmlParser::OnText);
    }
}

CXmlParser::~CXmlParser()
{
    if (m_parser)
        XML_ParserFree(m_parser);
    ClearStack();
}

void CXmlParser::ClearStack()
{
    for (CXmlElement* element : m_stack)
        delete element;
    m_stack.clear();
}

const char* CXmlParser::Parse(RCPtr<IBlock> block, IXmlReader* reader)
{
    if (!block || !reader)
        return Debug::SetThreadError(Error::XmlInvalidPointer);
    const uint32_t size = block->GetSize();
    // An empty block still asks for one byte, so a null result can only mean a failed allocation.
    auto* text = static_cast<char*>(MemAlloc(size ? size : 1));
    if (!text)
        return Debug::SetThreadError(Error::XmlNoMemory);
    const char* error = block->Read(0, text, size);
    // Drops this reference before parsing, as the text is now in the buffer.
    block.Reset();
    if (!error)
        error = ParseText(text, size, reader);
    MemFree(text);
    return error;
}

const char* CXmlParser::ParseText(const char* text, size_t length, IXmlReader* reader)
{
    if (!reader || (!text && length))
        return Debug::SetThreadError(Error::XmlInvalidPointer);
    if (!m_parser)
        return Debug::SetThreadError(Error::XmlNoMemory);
    m_reader = reader;
    m_callbackError = nullptr;
    // XML_Parse takes an int length, so a longer text is refused before the call. The final 1
    // marks the buffer as the end of the document, which makes unclosed elements an error.
    const bool parsed = length <= static_cast<size_t>(INT32_MAX) &&
                        XML_Parse(m_parser, text ? text : "", static_cast<int>(length), 1) == XML_STATUS_OK;
    if (parsed) {
        m_errorCode = 0;
        m_errorLine = m_errorColumn = -1;
        return nullptr;
    }
    // A failed parse can leave elements open, and no end tag will come to delete them.
    ClearStack();
    // Checked before Expat's code, which after a stop would say merely that parsing was aborted.
    if (m_callbackError)
        return m_callbackError;
    // For an oversized text Expat was never called and has no code of its own, so "no memory"
    // stands in.
    m_errorCode = length <= static_cast<size_t>(INT32_MAX) ? static_cast<int32_t>(XML_GetErrorCode(m_parser))
                                                           : static_cast<int32_t>(XML_ERROR_NO_MEMORY);
    m_errorLine = static_cast<int32_t>(XML_GetCurrentLineNumber(m_parser));
    m_errorColumn = static_cast<int32_t>(XML_GetCurrentColumnNumber(m_parser));
    return Debug::SetThreadError(XmlErrorKind(m_errorCode));
}

int32_t CXmlParser::GetCurrentLine()
{
    return m_parser ? static_cast<int32_t>(XML_GetCurrentLineNumber(m_parser)) : -1;
}

const char* CXmlParser::GetErrorString()
{
    return m_errorCode ? XML_ErrorString(static_cast<XML_Error>(m_errorCode)) : nullptr;
}

void CXmlParser::StopWith(const char* error)
{
    // The handlers test this field to ignore late events, so `error` must not be null. XML_FALSE
    // makes the stop final, and XML_Parse then returns an error status.
    m_callbackError = error;
    XML_StopParser(m_parser, XML_FALSE);
}

// Expat may still deliver a few events after a stop (the end of an empty element): they are ignored.
void CXmlParser::OnStart(void* user, const char* name, const char** attributes)
{
    auto* self = static_cast<CXmlParser*>(user);
    if (self->m_callbackError)
        return;
    // The innermost open element is the parent; the root has none.
    IXmlElement* parent = self->m_stack.empty() ? nullptr : self->m_stack.back();
    auto* element = new (std::nothrow) CXmlElement(self, parent, name, attributes);
    if (!element) {
        self->StopWith(Debug::SetThreadError(Error::XmlNoMemory));
        return;
    }
    // Pushed before the reader is called, so that ClearStack frees it if the reader refuses it.
    self->m_stack.push_back(element);
    if (const char* error = self->m_reader->OnElementStart(element))
        self->StopWith(error);
}

void CXmlParser::OnEnd(void* user, const char*)
{
    auto* self = static_cast<CXmlParser*>(user);
    if (self->m_callbackError)
        return;
    if (self->m_stack.empty()) {
        self->StopWith(Debug::SetThreadError(Error::XmlStackError));
        return;
    }
    // On an error the element stays on the stack for ClearStack to delete.
    if (const char* error = self->m_reader->OnElementEnd(self->m_stack.back())) {
        self->StopWith(error);
        return;
    }
    // The reader's pointer to the element ends here, so it must copy what it wants to keep.
    delete self->m_stack.back();
    self->m_stack.pop_back();
}

// Text goes to the innermost open element: "<a>x<b>y</b>z</a>" gives "xz" to a and "y" to b.
void CXmlParser::OnText(void* user, const char* text, int length)
{
    auto* self = static_cast<CXmlParser*>(user);
    if (!self->m_callbackError && !self->m_stack.empty() && length > 0)
        self->m_stack.back()->AppendText(text, static_cast<size_t>(length));
}

// `out` receives null when the object cannot be allocated. A parser without its Expat part is
// still handed out and fails when used.
RCPtr<IXmlParser>* CreateXmlParser(RCPtr<IXmlParser>* out)
{
    *out = new (std::nothrow) CXmlParser();
    return out;
}

} // namespace KSL

/*
 * Checks the XML parser through the events it sends to a reader. Recorder writes the events down
 * in order and can refuse an element, while Inspector runs a check on an element while the parser
 * is still inside it. The tests cover text, typed attributes, errors with their positions and
 * parsing from blocks. A parser serves one document, so each further parse that should succeed
 * gets a new parser.
 */
#include "KSL/data/crXmlParser.h"

#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsMemBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KSL;

namespace {

// Records the events as "start a", "end a:text".
class Recorder : public IXmlReader {
public:
    const char* OnElementStart(IXmlElement* element) override
    {
        // Noted before the refusal below, so the element that stops the parse is still in the
        // list.
        events.push_back(std::string("start ") + element->GetName());
        if (stopAtStart == element->GetName())
            return "stop here";
        return nullptr;
    }
    const char* OnElementEnd(IXmlElement* element) override
    {
        events.push_back(std::string("end ") + element->GetName() + ":" + element->GetText());
        EXPECT_EQ(element->GetTextLength(), strlen(element->GetText()));
        return nullptr;
    }
    std::vector<std::string> events;
    std::string stopAtStart;
};

// Calls a check on the first element named `name`.
template <class Check>
class Inspector : public IXmlReader {
public:
    Inspector(const char* name, Check check) : m_name(name), m_check(check) {}
    // The check runs at every start of an element with this name, which is why the test counts the
    // calls.
    const char* OnElementStart(IXmlElement* element) override
    {
        if (m_name == element->GetName())
            m_check(element);
        return nullptr;
    }
    const char* OnElementEnd(IXmlElement*) override { return nullptr; }

private:
    std::string m_name;
    Check m_check;
};

const char* Parse(CXmlParser& parser, const std::string& text, IXmlReader& reader)
{
    return parser.ParseText(text.data(), text.size(), &reader);
}

} // namespace

TEST(XmlParser, ElementTextExcludesChildren)
{
    RCPtr<IXmlParser> parser;
    CreateXmlParser(&parser);
    Recorder recorder;
    // The helper Parse needs ParseText of the concrete class, so the interface pointer is cast
    // down.
    auto* xml = dynamic_cast<CXmlParser*>(parser.Get());
    EXPECT_EQ(Parse(*xml, "<a>x<b/>y</a>", recorder), nullptr);
    // The text before and after the child is joined and handed over complete when the element
    // ends.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start a", "start b", "end b:", "end a:xy"}));
    EXPECT_EQ(parser->GetErrorLine(), -1);
    EXPECT_EQ(parser->GetErrorString(), nullptr);
}

TEST(XmlParser, TypedAttributes)
{
    CXmlParser parser;
    int checked = 0;
    auto check = [&](IXmlElement* element) {
        ++checked;
        const StrID value("value"), missing("missing");
        EXPECT_STREQ(element->GetAttribute(value), "1,5");
        // A comma is read as the decimal sign, so "1,5" is 1.5; as an integer it stops at the
        // comma and gives 1.
        EXPECT_FLOAT_EQ(element->GetAttributeFloat(value), 1.5f);
        EXPECT_EQ(element->GetAttributeInt(value), 1);
        EXPECT_EQ(element->GetAttribute(missing), nullptr);
        EXPECT_EQ(element->GetAttributeInt(missing), 0);
        EXPECT_EQ(element->GetAttributeFloat(missing), 0.0f);
        std::string out = "old";
        // A missing attribute empties the output string instead of leaving "old" in it.
        EXPECT_EQ(element->GetAttributeString(out, missing), "");
        // The character reference 233 arrives as the two bytes of its UTF-8 form.
        EXPECT_EQ(element->GetAttributeString(out, StrID("name")), "caf\xC3\xA9");
        EXPECT_EQ(element->GetAttributeCount(), 2u);
        EXPECT_STREQ(element->GetAttributeName(1), "name");
        EXPECT_STREQ(element->GetAttributeValue(0), "1,5");
        EXPECT_EQ(element->GetAttributeNameID(0), value);
        // With two attributes, index 2 is one past the end and gives the null ID and null
        // pointers.
        EXPECT_EQ(element->GetAttributeNameID(2), g_NullStrID);
        EXPECT_EQ(element->GetAttributeName(2), nullptr);
        EXPECT_EQ(element->GetAttributeValue(2), nullptr);
        EXPECT_EQ(element->GetNameID(), StrID("item"));
        EXPECT_STREQ(element->GetParent()->GetName(), "list");
        EXPECT_EQ(element->GetParser(), &parser);
    };
    Inspector<decltype(check)> inspector("item", check);
    EXPECT_EQ(Parse(parser, "<list><item value=\"1,5\" name=\"caf&#233;\"/></list>", inspector), nullptr);
    // Without this the test would also pass if the element were never reported and no check ran.
    EXPECT_EQ(checked, 1);
}

TEST(XmlParser, ReaderErrorStopsTheParse)
{
    CXmlParser parser;
    Recorder recorder;
    recorder.stopAtStart = "b";
    // The reader's own error string comes back from the parse, and neither the end of b nor c is
    // reported.
    EXPECT_STREQ(Parse(parser, "<a><b/><c/></a>", recorder), "stop here");
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start a", "start b"}));
    // A stop by the reader is not a syntax error, so no position is recorded.
    EXPECT_EQ(parser.GetErrorLine(), -1);
}

TEST(XmlParser, SyntaxErrorsWithPosition)
{
    struct Case {
        const char* text;
        const char* error;
        int line;
    };
    for (const Case& c :
         {Case{"<a>\n<b></c>\n</a>", "XML Tag Mismatch", 2}, Case{"", "XML No Elements", 1},
          Case{"<a x='1' x='2'/>", "XML Duplicate Attribute", 1}, Case{"<a>&nope;</a>", "XML Undefined Entity", 1},
          Case{"<a/><b/>", "XML Junk After Doc Element", 1}}) {
        CXmlParser parser;
        Recorder recorder;
        EXPECT_STREQ(Parse(parser, c.text, recorder), c.error) << c.text;
        EXPECT_EQ(parser.GetErrorLine(), c.line) << c.text;
        EXPECT_GE(parser.GetErrorColumn(), 0);
        EXPECT_NE(parser.GetErrorString(), nullptr);
        // The thread's message buffer holds the kind of the error followed by the detail text.
        EXPECT_EQ(std::string(Debug::FindThreadMessageBuffer()),
                  std::string(c.error) + " -> no other information available");
    }
}

TEST(XmlParser, ASecondParseAndNewerCodesGiveTheGenericError)
{
    CXmlParser parser;
    Recorder recorder;
    EXPECT_EQ(Parse(parser, "<a/>", recorder), nullptr);
    // The first document used the parser up; a second one is refused even though its text is
    // valid.
    EXPECT_STREQ(Parse(parser, "<a/>", recorder), "XML Error");
    // Code 27 still has a text of its own, while 28 falls back to the generic one.
    EXPECT_STREQ(XmlErrorKind(27), "XML Unbound Prefix");
    EXPECT_STREQ(XmlErrorKind(28), "XML Error");
    // The std::string makes this a comparison of characters rather than of pointers.
    EXPECT_EQ(parser.ParseText("<a/>", 4, nullptr), std::string("XML Invalid Pointer"));
}

TEST(XmlParser, ParsesBlocks)
{
    const std::string text = "<realms>\n  <realm name=\"north\"/>\n</realms>";
    RCPtr<IBlock> block;
    CreateStaticMemBlock(block, const_cast<char*>(text.data()), static_cast<uint32_t>(text.size()));
    RCPtr<IXmlParser> parser;
    CreateXmlParser(&parser);
    Recorder recorder;
    EXPECT_EQ(parser->Parse(block, &recorder), nullptr);
    // The text of realms is the white space around its child: a line break with two spaces before
    // it and a line break after it.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"start realms", "start realm", "end realm:", "end realms:\n  \n"}));
    EXPECT_EQ(block->GetRefCount(), 1); // the parser let go of the block

    CreateXmlParser(&parser);
    // The null block and the null reader are refused before the parser is used up: the same parser
    // still takes the empty block below and reports its content, not the generic error.
    EXPECT_STREQ(parser->Parse(RCPtr<IBlock>(), &recorder), "XML Invalid Pointer");
    EXPECT_STREQ(Debug::FindThreadMessageBuffer(), "XML Invalid Pointer -> no other information available");
    EXPECT_STREQ(parser->Parse(block, nullptr), "XML Invalid Pointer");
    RCPtr<IBlock> empty;
    // The 16 is not the size of the block, which holds no bytes yet.
    CreateMemBlock(empty, 16);
    EXPECT_STREQ(parser->Parse(empty, &recorder), "XML No Elements");
}

/*
 * Turns preprocessed effect text into an FxCompiled: parameters, samplers, techniques with their
 * passes, and the GLSL source of each program. The constructor joins the lines into one text and
 * splits it into tokens; Run then reads top-level items in order, each method consuming tokens
 * through the shared m_pos. Shader bodies are not parsed, only remembered as ranges of the text,
 * and become GLSL when a pass names them. Names are looked up among what has been read so far, so
 * a declaration has to come before its use. The first error clears m_ok, which ends the loops and
 * makes the result false.
 */
#include "platform/fx/fxParser.h"

#include "platform/fx/fxExpression.h"
#include "platform/fx/fxStates.h"
#include "platform/gfx/gfxRenderStates.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <strings.h>

namespace plat {

namespace {

enum class Tok { Ident, Number, String, Punct, End };

// The offset points into the joined text, from which LineAt recovers the file and line for
// messages. A string's text leaves out its quotes.
struct Token {
    Tok kind;
    std::string text;
    size_t offset;
};

struct TypeInfo {
    const char* name;
    FxClass cls;
    FxType type;
    uint32_t rows, columns;
    int samplerKind; // -1 when not a sampler
};

// Vectors count as one row, so float3 is 1 by 3. The half types map to the same entries as float,
// and a plain sampler is taken as a 2D one.
const TypeInfo kTypes[] = {
    {"float", FxClass::Scalar, FxType::Float, 1, 1, -1},
    {"half", FxClass::Scalar, FxType::Float, 1, 1, -1},
    {"float2", FxClass::Vector, FxType::Float, 1, 2, -1},
    {"float3", FxClass::Vector, FxType::Float, 1, 3, -1},
    {"float4", FxClass::Vector, FxType::Float, 1, 4, -1},
    {"half2", FxClass::Vector, FxType::Float, 1, 2, -1},
    {"half3", FxClass::Vector, FxType::Float, 1, 3, -1},
    {"half4", FxClass::Vector, FxType::Float, 1, 4, -1},
    {"float4x4", FxClass::MatrixRows, FxType::Float, 4, 4, -1},
    {"matrix", FxClass::MatrixRows, FxType::Float, 4, 4, -1},
    {"int", FxClass::Scalar, FxType::Int, 1, 1, -1},
    {"int2", FxClass::Vector, FxType::Int, 1, 2, -1},
    {"int3", FxClass::Vector, FxType::Int, 1, 3, -1},
    {"int4", FxClass::Vector, FxType::Int, 1, 4, -1},
    {"bool", FxClass::Scalar, FxType::Bool, 1, 1, -1},
    {"texture", FxClass::Object, FxType::Texture, 1, 1, -1},
    {"texture2D", FxClass::Object, FxType::Texture, 1, 1, -1},
    {"textureCUBE", FxClass::Object, FxType::Texture, 1, 1, -1},
    {"sampler", FxClass::Object, FxType::Sampler, 1, 1, int(FxSamplerKind::Texture2D)},
    {"sampler2D", FxClass::Object, FxType::Sampler, 1, 1, int(FxSamplerKind::Texture2D)},
    {"samplerCUBE", FxClass::Object, FxType::Sampler, 1, 1, int(FxSamplerKind::Cube)},
    {"sampler2DShadow", FxClass::Object, FxType::Sampler, 1, 1, int(FxSamplerKind::Shadow2D)},
};

const TypeInfo* FindType(const std::string& name)
{
    for (const TypeInfo& t : kTypes)
        if (name == t.name)
            return &t;
    return nullptr;
}

bool IsModifier(const std::string& s)
{
    return s == "uniform" || s == "static" || s == "const" || s == "shared" || s == "extern" || s == "volatile";
}

// Offsets are kept rather than a copy of the body, so that BlockText can still tell which source
// line each part came from.
struct Block {
    std::string name;
    size_t begin, end; // body offsets in the flat text
};

class Parser {
public:
    // Keeps a reference to src and the two pointers, so all must outlive the parser; messages may
    // be null, which drops the error text. Each line's start is noted before its text is added,
    // giving the sorted m_lineStarts that LineAt searches.
    Parser(const FxPreprocessed& src, FxCompiled* out, std::string* messages)
        : m_src(src), m_out(out), m_messages(messages)
    {
        for (const FxSourceLine& l : src.lines) {
            m_lineStarts.push_back(m_text.size());
            m_text += l.text;
            m_text += '\n';
        }
        Lex();
    }

    bool Run()
    {
        // The lines refer to files by index, and BlockText encodes that index into the GLSL, so
        // the result needs the same list in the same order.
        m_out->files = m_src.files;
        while (m_ok && Peek().kind != Tok::End)
            TopLevel();
        if (m_ok && m_out->techniques.empty())
            ErrorAt(Peek(), "the effect has no technique");
        return m_ok;
    }

private:
    // ---- text and tokens ----

    void Lex()
    {
        // Runs over the whole text, shader bodies included, since ShaderBlock finds the end of a
        // body by counting brace tokens.
        size_t i = 0, n = m_text.size();
        while (i < n) {
            char c = m_text[i];
            if (std::isspace(uint8_t(c))) {
                ++i;
            } else if (std::isalpha(uint8_t(c)) || c == '_') {
                size_t j = i;
                while (j < n && (std::isalnum(uint8_t(m_text[j])) || m_text[j] == '_'))
                    ++j;
                m_tokens.push_back({Tok::Ident, m_text.substr(i, j - i), i});
                i = j;
            } else if (std::isdigit(uint8_t(c)) || (c == '.' && i + 1 < n && std::isdigit(uint8_t(m_text[i + 1])))) {
                size_t j = i;
                // Takes suffixes, hex digits and a signed exponent into one token, so 1.0f, 0x1F
                // and 1e-5 stay whole. A leading minus is a token of its own, which Initializer
                // and Value apply to the number.
                while (j < n &&
                       (std::isalnum(uint8_t(m_text[j])) || m_text[j] == '.' ||
                        ((m_text[j] == '-' || m_text[j] == '+') && (m_text[j - 1] == 'e' || m_text[j - 1] == 'E'))))
                    ++j;
                m_tokens.push_back({Tok::Number, m_text.substr(i, j - i), i});
                i = j;
            } else if (c == '"') {
                size_t j = i + 1;
                // An unclosed string ends at the line break, so it cannot swallow the lines that
                // follow.
                while (j < n && m_text[j] != '"' && m_text[j] != '\n')
                    ++j;
                m_tokens.push_back({Tok::String, m_text.substr(i + 1, j - i - 1), i});
                i = std::min(n, j + 1);
            } else {
                m_tokens.push_back({Tok::Punct, std::string(1, c), i});
                ++i;
            }
        }
        // Peek and Next rely on this last token: they stop at it instead of running off the list,
        // so reading past the end yields End again and again.
        m_tokens.push_back({Tok::End, "", n});
    }

    const FxSourceLine* LineAt(size_t offset, size_t* index = nullptr) const
    {
        // The line holding an offset is the one before the first line that starts after it. With
        // starts 0, 10 and 25, offset 12 finds index 2 and steps back to 1.
        size_t i = size_t(std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), offset) - m_lineStarts.begin());
        i = i ? i - 1 : 0;
        if (index)
            *index = i;
        return m_src.lines.empty() ? nullptr : &m_src.lines[std::min(i, m_src.lines.size() - 1)];
    }

    void ErrorAt(const Token& t, const std::string& text)
    {
        // Only the first error is reported, as later ones may just follow from it. Callers can
        // therefore go on for a few steps after a failure without adding messages.
        if (!m_ok)
            return;
        const FxSourceLine* l = LineAt(t.offset);
        std::string where =
            l ? m_src.files[l->file] + "(" + std::to_string(l->line) + ")" : std::string(kFxMainFileName) + "(1)";
        if (m_messages)
            *m_messages += where + ": error: " + text + "\n";
        m_ok = false;
    }

    // The token list does not change after the constructor, so references from Peek and Next stay
    // valid while m_pos moves on; several methods hold one to place a later error.
    const Token& Peek(size_t ahead = 0) const { return m_tokens[std::min(m_pos + ahead, m_tokens.size() - 1)]; }
    const Token& Next()
    {
        const Token& t = Peek();
        if (m_pos < m_tokens.size() - 1)
            ++m_pos;
        return t;
    }
    // Strings are left out so that a quoted "}" or ";" is not taken for punctuation.
    bool Is(const char* text) const { return Peek().text == text && Peek().kind != Tok::String; }
    bool Accept(const char* text)
    {
        if (!Is(text))
            return false;
        Next();
        return true;
    }
    void Expect(const char* text)
    {
        if (!Accept(text))
            ErrorAt(Peek(), std::string("expected '") + text + "' before '" + Peek().text + "'");
    }
    std::string ExpectIdent(const char* what)
    {
        if (Peek().kind != Tok::Ident) {
            ErrorAt(Peek(), std::string("expected ") + what);
            return {};
        }
        return Next().text;
    }
    // Passes over everything up to the first ">" and keeps none of it; without a "<" nothing is
    // consumed.
    void SkipAnnotations()
    {
        if (!Is("<"))
            return;
        while (m_ok && !Is(">") && Peek().kind != Tok::End)
            Next();
        Expect(">");
    }

    // ---- top level ----

    void TopLevel()
    {
        const Token& t = Peek();
        if (Accept(";"))
            return;
        if (t.text == "technique" || t.text == "technique10") {
            Next();
            Technique();
        } else if (t.text == "vertexshader" || t.text == "pixelshader" || t.text == "glsl") {
            ShaderBlock();
        } else {
            Declaration();
        }
    }

    void ShaderBlock()
    {
        std::string kind = Next().text;
        Block b;
        if (Peek().kind == Tok::Ident)
            b.name = Next().text;
        else if (kind != "glsl") {
            ErrorAt(Peek(), "a " + kind + " block needs a name");
            return;
        }
        if (!Is("{")) {
            Expect("{");
            return;
        }
        // The body starts just after the opening brace and stops at the offset of the matching
        // closing one, so neither brace ends up in the GLSL. For { a { b } } the depth goes 1, 2,
        // 1, 0, and only the last brace sets the end.
        b.begin = Next().offset + 1;
        int depth = 1;
        while (m_ok && depth > 0) {
            const Token& t = Next();
            if (t.kind == Tok::End) {
                ErrorAt(t, "missing '}' at the end of " + kind + " " + b.name);
                return;
            }
            if (t.kind == Tok::Punct && t.text == "{")
                ++depth;
            else if (t.kind == Tok::Punct && t.text == "}" && --depth == 0)
                b.end = t.offset;
        }
        if (kind == "glsl") {
            // An unnamed glsl block goes into both stages of the programs built after it. In the
            // named tables a later block replaces an earlier one of the same name.
            if (b.name.empty())
                m_common.push_back(b);
            else
                m_vertex[b.name] = m_pixel[b.name] = b; // a named shared block serves either stage
        } else {
            (kind == "vertexshader" ? m_vertex : m_pixel)[b.name] = b;
        }
    }

    void Declaration()
    {
        // Modifiers are accepted and dropped; nothing of them reaches the parameter.
        while (Peek().kind == Tok::Ident && IsModifier(Peek().text))
            Next();
        const Token& typeTok = Peek();
        const TypeInfo* type = FindType(typeTok.text);
        if (!type) {
            ErrorAt(typeTok, "unknown type '" + typeTok.text + "'");
            return;
        }
        Next();
        FxParamInfo p;
        p.name = ExpectIdent("a parameter name");
        if (!m_ok)
            return;
        if (FindParam(p.name) >= 0) {
            ErrorAt(typeTok, "parameter '" + p.name + "' declared twice");
            return;
        }
        p.cls = type->cls;
        p.type = type->type;
        p.rows = type->rows;
        p.columns = type->columns;
        if (Accept("[")) {
            // The size is a constant expression handed to the #if evaluator, so [4 * 2] gives 8.
            // Names count as 0 there, so a size that is just a name is refused. Anything outside 1
            // to 65536 is an error, which leaves 0 elements to mean "not an array".
            std::string expr;
            while (m_ok && !Is("]") && Peek().kind != Tok::End)
                expr += Next().text + " ";
            Expect("]");
            int64_t n = 0;
            std::string error;
            if (!FxEvaluate(expr, &n, &error) || n <= 0 || n > 65536) {
                ErrorAt(typeTok, "bad array size for '" + p.name + "'");
                return;
            }
            p.elements = uint32_t(n);
        }
        if (Accept(":"))
            ExpectIdent("a semantic");
        SkipAnnotations();
        if (type->samplerKind >= 0) {
            FxSamplerInfo s;
            s.name = p.name;
            s.kind = FxSamplerKind(type->samplerKind);
            if (Accept("="))
                SamplerState(&s);
            // Taken before the push, so it is the index the sampler is about to get.
            p.sampler = int32_t(m_out->samplers.size());
            m_out->samplers.push_back(s);
        } else if (Accept("=")) {
            Initializer(&p);
        }
        Expect(";");
        m_out->params.push_back(p);
    }

    // A number's bits as a float, or as a 32-bit integer (signed or not, truncated); false when
    // the number has no such form.
    static bool LiteralBits(double v, bool asFloat, uint32_t& bits)
    {
        if (asFloat) {
            // Written as a negated comparison so that NaN, for which every comparison is false, is
            // refused along with infinity and values too large for a float.
            if (!(std::fabs(v) <= double(std::numeric_limits<float>::max())))
                return false;
            bits = GfxFloatBits(float(v));
            return true;
        }
        // The open bounds are those of truncation: -2147483648.9 still fits, as it becomes
        // -2147483648. The conversion goes through int64_t because turning a negative double
        // straight into an unsigned type is undefined; -1 ends up as 0xFFFFFFFF.
        if (!(v > -2147483649.0 && v < 4294967296.0))
            return false;
        bits = uint32_t(int64_t(v));
        return true;
    }

    // The index found is stored in states, samplers and programs, which works because parameters
    // are only ever appended. -1 means the name has not been declared yet.
    int32_t FindParam(const std::string& name) const
    {
        for (size_t i = 0; i < m_out->params.size(); ++i)
            if (m_out->params[i].name == name)
                return int32_t(i);
        return -1;
    }

    // Collects the numbers and truth values up to the ";" outside all brackets, which is left for
    // Declaration. Type names, commas and brackets add no value, so float4(1, 0, 0, 1) and {1, 0,
    // 0, 1} give the same result. A minus holds until the next value. Too many values are an
    // error; too few are filled up with zero bits.
    void Initializer(FxParamInfo* p)
    {
        std::vector<uint32_t> values;
        int depth = 0;
        bool negative = false;
        while (m_ok && Peek().kind != Tok::End && !(depth == 0 && Is(";"))) {
            const Token& t = Next();
            if (t.text == "(" || t.text == "{")
                ++depth;
            else if (t.text == ")" || t.text == "}")
                --depth;
            else if (t.text == "-")
                negative = true;
            else if (t.kind == Tok::Number || t.text == "true" || t.text == "false") {
                double v = t.kind == Tok::Number ? std::strtod(t.text.c_str(), nullptr) : (t.text == "true" ? 1 : 0);
                if (negative)
                    v = -v;
                negative = false;
                uint32_t bits = 0;
                if (!LiteralBits(v, p->type == FxType::Float, bits)) {
                    ErrorAt(t, "value '" + t.text + "' out of range for '" + p->name + "'");
                    return;
                }
                values.push_back(bits);
            }
        }
        if (values.size() > p->Scalars()) {
            ErrorAt(Peek(), "too many initial values for '" + p->name + "'");
            return;
        }
        values.resize(p->Scalars(), 0);
        p->defaults = values;
    }

    void SamplerState(FxSamplerInfo* s)
    {
        if (!Accept("sampler_state")) {
            ErrorAt(Peek(), "expected sampler_state");
            return;
        }
        Expect("{");
        // Checking m_ok first matters: a failed Expect or ExpectIdent consumes nothing, so without
        // it a bad token would keep this loop going forever.
        while (m_ok && !Accept("}")) {
            const Token& nameTok = Peek();
            std::string name = ExpectIdent("a sampler state");
            Expect("=");
            // Handled apart from the other states because it names a parameter, not a value. The
            // name may stand bare or in brackets, and the texture has to be declared before the
            // sampler.
            if (strcasecmp(name.c_str(), "Texture") == 0) {
                bool bracket = Accept("<") || Accept("(");
                std::string param = ExpectIdent("a texture parameter");
                if (bracket && !Accept(">"))
                    Expect(")");
                s->textureParam = FindParam(param);
                if (m_ok && s->textureParam < 0)
                    ErrorAt(nameTok, "unknown texture '" + param + "'");
            } else {
                FxStateInfo info;
                if (!FxFindSamplerState(name, &info)) {
                    ErrorAt(nameTok, "unknown sampler state '" + name + "'");
                    return;
                }
                FxStateAssign a = Value(info, nameTok);
                if (a.param >= 0) {
                    ErrorAt(nameTok, "sampler states take literal values");
                    return;
                }
                s->states.emplace_back(info.state, a.value);
            }
            Expect(";");
        }
    }

    // A literal, a name from the state's list, or <parameter>; names and numbers may be or-ed.
    FxStateAssign Value(const FxStateInfo& info, const Token& stateTok)
    {
        FxStateAssign a;
        a.state = info.state;
        a.floatValue = info.kind == FxValueKind::Float;
        if (Accept("<")) {
            std::string name = ExpectIdent("a parameter");
            Expect(">");
            // Only the parameter's index is stored, not its value. Objects such as textures and
            // samplers are refused, since they have no number to give a state.
            a.param = FindParam(name);
            if (m_ok && (a.param < 0 || m_out->params[size_t(a.param)].cls == FxClass::Object))
                ErrorAt(stateTok, "unknown parameter '" + name + "'");
            return a;
        }
        do {
            bool negative = Accept("-");
            const Token& t = Next();
            uint32_t v = 0;
            if (t.kind == Tok::Number) {
                const double d = std::strtod(t.text.c_str(), nullptr) * (negative ? -1 : 1);
                if (!a.floatValue && (t.text.rfind("0x", 0) == 0 || t.text.rfind("0X", 0) == 0)) {
                    v = uint32_t(std::strtoul(t.text.c_str(), nullptr, 16));
                } else if (!LiteralBits(d, a.floatValue, v)) {
                    ErrorAt(t, "value '" + t.text + "' out of range");
                    return a;
                }
            } else if (t.kind != Tok::Ident || !FxFindEnumValue(info, t.text, &v)) {
                ErrorAt(t, "bad value '" + t.text + "'");
                return a;
            }
            // Each term adds its bits, so 1 | 4 sets bits 0 and 2.
            a.value |= v;
        } while (Accept("|"));
        return a;
    }

    // The technique's name is optional, but what stands between its braces has to be passes. They
    // keep the order in which they are written.
    void Technique()
    {
        FxTechniqueInfo tech;
        if (Peek().kind == Tok::Ident)
            tech.name = Next().text;
        SkipAnnotations();
        Expect("{");
        while (m_ok && !Accept("}")) {
            if (!Accept("pass")) {
                ErrorAt(Peek(), "expected 'pass'");
                return;
            }
            Pass(&tech);
        }
        m_out->techniques.push_back(tech);
    }

    // Reads states and the two shader names in any order, and picks the program only after the
    // closing brace, when both names are known. Everything but the two shader names goes through
    // the render state table and is kept in written order.
    void Pass(FxTechniqueInfo* tech)
    {
        const Token& passTok = Peek();
        FxPassInfo pass;
        if (Peek().kind == Tok::Ident)
            pass.name = Next().text;
        SkipAnnotations();
        Expect("{");
        std::string vertex, pixel;
        while (m_ok && !Accept("}")) {
            const Token& nameTok = Peek();
            std::string name = ExpectIdent("a state name");
            Expect("=");
            if (name == "VertexShader" || name == "PixelShader") {
                // Both "compile profile Name()" and a bare "Name" are accepted; the profile is
                // read and dropped.
                if (Accept("compile")) {
                    ExpectIdent("a profile");
                }
                std::string block = ExpectIdent("a shader name");
                if (Accept("(")) {
                    Expect(")");
                }
                auto& table = name == "VertexShader" ? m_vertex : m_pixel;
                // Checked here so that the at() calls in ProgramFor can rely on the block being in
                // its table.
                if (m_ok && !table.count(block))
                    ErrorAt(nameTok, "unknown shader '" + block + "'");
                (name == "VertexShader" ? vertex : pixel) = block;
            } else {
                FxStateInfo info;
                if (!FxFindRenderState(name, &info)) {
                    ErrorAt(nameTok, "unknown state '" + name + "'");
                    return;
                }
                pass.states.push_back(Value(info, nameTok));
            }
            Expect(";");
        }
        if (m_ok && (vertex.empty() || pixel.empty()))
            ErrorAt(passTok, "pass '" + pass.name + "' needs a VertexShader and a PixelShader");
        if (!m_ok)
            return;
        pass.program = ProgramFor(vertex, pixel);
        tech->passes.push_back(pass);
    }

    // ---- GLSL ----

    // The block's text with a #line before every jump in origin, so that the GLSL compiler's
    // messages name the effect's own files and lines. The file rides in the line number: not every
    // GLSL compiler reports the source number a #line gives.
    std::string BlockText(const Block& b) const
    {
        std::string out;
        size_t li;
        LineAt(b.begin, &li);
        const FxSourceLine* previous = nullptr;
        for (size_t at = b.begin; at < b.end && li < m_src.lines.size(); ++li) {
            const FxSourceLine& l = m_src.lines[li];
            size_t lineEnd = m_lineStarts[li] + l.text.size();
            if (!previous || previous->file != l.file || previous->line + 1 != l.line)
                out += "#line " + std::to_string(FxEncodeLine(l.file, l.line)) + "\n";
            // The first and last lines may belong to the block only in part, so the copy is cut to
            // its range. A line with nothing to copy still gives a line break, which keeps the
            // count after the last #line right.
            size_t stop = std::min(lineEnd, b.end);
            if (stop > at)
                out.append(m_text, at, stop - at);
            out += '\n';
            previous = &l;
            at = lineEnd + 1;
        }
        return out;
    }

    // Returns the index of the program for this pair of blocks, building it on first use; passes
    // with the same pair share it. It is built while the pass is being parsed, from the parameters
    // and unnamed glsl blocks read up to then, so these belong ahead of the technique.
    int32_t ProgramFor(const std::string& vertex, const std::string& pixel)
    {
        // Names are identifiers and cannot hold a line break, so "ab" with "c" and "a" with "bc"
        // get different keys.
        std::string key = vertex + "\n" + pixel;
        auto it = m_programs.find(key);
        if (it != m_programs.end())
            return it->second;
        FxProgramInfo prog;
        std::string declarations;
        for (size_t i = 0; i < m_out->params.size(); ++i) {
            const FxParamInfo& p = m_out->params[i];
            GfxUniformDecl u;
            u.name = p.name;
            u.count = p.elements ? p.elements : 1;
            std::string glslType;
            if (p.type == FxType::Sampler) {
                FxSamplerKind kind = m_out->samplers[size_t(p.sampler)].kind;
                u.type = kind == FxSamplerKind::Cube       ? GfxUniformType::SamplerCube
                         : kind == FxSamplerKind::Shadow2D ? GfxUniformType::Sampler2DShadow
                                                           : GfxUniformType::Sampler2D;
                glslType = kind == FxSamplerKind::Cube       ? "samplerCube"
                           : kind == FxSamplerKind::Shadow2D ? "sampler2DShadow"
                                                             : "sampler2D";
            } else if (p.type == FxType::Texture) {
                // A texture gets no uniform of its own; the shader reaches it through the sampler
                // whose textureParam names it.
                continue;
            } else if (p.cls == FxClass::MatrixRows) {
                u.type = GfxUniformType::Matrix;
                glslType = "mat4";
            } else if (p.type == FxType::Float) {
                u.type = GfxUniformType::Float;
                u.columns = uint8_t(p.columns);
                glslType = p.columns == 1 ? "float" : "vec" + std::to_string(p.columns);
            } else {
                // Bools are uploaded as integers and only the GLSL declaration differs: a bool
                // parameter with 3 columns has the Int type but is declared bvec3.
                u.type = GfxUniformType::Int;
                u.columns = uint8_t(p.columns);
                std::string base = p.type == FxType::Bool ? "bool" : "int";
                glslType =
                    p.columns == 1 ? base : (p.type == FxType::Bool ? "bvec" : "ivec") + std::to_string(p.columns);
            }
            // An array float4 c[8] becomes "uniform vec4 c[8];" on a line of its own.
            declarations += "uniform " + glslType + " " + p.name;
            if (p.elements)
                declarations += "[" + std::to_string(p.elements) + "]";
            declarations += ";\n";
            prog.uniforms.push_back(u);
            // Runs parallel to uniforms and maps each back to its parameter. The two numberings
            // differ once a texture is skipped: for a texture, a sampler and a float4 it holds 1
            // and 2.
            prog.uniformParams.push_back(int32_t(i));
        }
        std::string common;
        for (const Block& b : m_common)
            common += BlockText(b);
        // The order matters to GLSL, which needs names declared before use: uniforms first, then
        // shared code that may read them, then the stage's own block. Both stages declare the same
        // uniforms.
        prog.vertex = declarations + common + BlockText(m_vertex.at(vertex));
        prog.fragment = declarations + common + BlockText(m_pixel.at(pixel));
        int32_t index = int32_t(m_out->programs.size());
        m_out->programs.push_back(std::move(prog));
        m_programs[key] = index;
        return index;
    }

    const FxPreprocessed& m_src;
    FxCompiled* m_out;
    std::string* m_messages;
    std::string m_text;
    std::vector<size_t> m_lineStarts;
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    // Goes from true to false at the first error and is never set back.
    bool m_ok = true;
    // Vertex and pixel blocks have separate tables, so one name can stand for a different block in
    // each stage.
    std::map<std::string, Block> m_vertex, m_pixel;
    std::vector<Block> m_common;
    std::map<std::string, int32_t> m_programs;
};

} // namespace

// Clears *out before parsing. On false it may hold whatever was read before the error, so it
// should not be used.
bool FxParse(const FxPreprocessed& source, FxCompiled* out, std::string* messages)
{
    *out = FxCompiled{};
    return Parser(source, out, messages).Run();
}

// The preprocessed text lives only for this call, which is enough because the parser copies what
// it keeps into *out. If preprocessing fails, *out is left untouched.
bool FxCompileSource(const std::string& source, const FxMacro* macros, FxInclude* include, FxCompiled* out,
                     std::string* messages)
{
    FxPreprocessed pre;
    if (!FxPreprocess(source, macros, include, &pre, messages))
        return false;
    return FxParse(pre, out, messages);
}

} // namespace plat

/*
 * Turns a compiled effect into a flat run of bytes and back, so it can be stored and loaded
 * without parsing the source again. Both directions walk the tables in the same order: files,
 * parameters, samplers, programs, techniques, with counts and string lengths ahead of their
 * contents. The stream has no tags, so a change to one walk needs the same change in the other.
 * Reading has two stages: the tables are filled with their counts bounded, then the indexes
 * between them are checked, and the caller's object is replaced once both have passed.
 */
#include "platform/fx/fxCompiled.h"

#include <cstring>

namespace plat {

namespace {

// U32 writes the lowest byte first, so this value is stored as 4B 46 58 31, which reads as the
// four letters in file order.
constexpr uint32_t kMagic = 0x3158464B; // "KFX1"
// Must change with any change to the order or width of the stored fields: the reader accepts
// exactly this number and has no other way to notice a different layout.
constexpr uint32_t kVersion = 1;
// Bounds that no real effect reaches; they keep a damaged file from asking for huge allocations.
constexpr uint32_t kMaxCount = 1u << 16;
constexpr uint32_t kMaxString = 1u << 24;

// Appends to a vector it does not own, which must outlive the writer.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>* out) : m_out(out) {}
    // Shifting instead of copying memory fixes the byte order on every host: 0x01020304 becomes 04
    // 03 02 01.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_out->push_back(uint8_t(v >> (8 * i)));
    }
    // The length goes first and no terminator follows, so a string with zero bytes inside survives
    // the round trip.
    void Str(const std::string& s)
    {
        U32(uint32_t(s.size()));
        m_out->insert(m_out->end(), s.begin(), s.end());
    }

private:
    std::vector<uint8_t>* m_out;
};

// A cursor over bytes it does not own. m_pos stays at or below m_n, which keeps the subtraction
// m_n - m_pos from wrapping, and a failure stays recorded in m_ok until Done asks for it.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    bool U32(uint32_t* v)
    {
        if (m_n - m_pos < 4)
            return m_ok = false;
        *v = uint32_t(m_p[m_pos]) | uint32_t(m_p[m_pos + 1]) << 8 | uint32_t(m_p[m_pos + 2]) << 16 |
             uint32_t(m_p[m_pos + 3]) << 24;
        m_pos += 4;
        return true;
    }
    bool I32(int32_t* v)
    {
        uint32_t u;
        if (!U32(&u))
            return false;
        *v = int32_t(u);
        return true;
    }
    // An oversized count is still consumed and stored in v; the caller must go by the result
    // before it sizes anything with the value.
    bool Count(uint32_t* v) { return U32(v) && (*v <= kMaxCount || (m_ok = false)); }
    // The length is compared with the bytes left before the copy, so a length of 10 with 6 bytes
    // remaining fails and leaves s as it was.
    bool Str(std::string* s)
    {
        uint32_t n;
        if (!U32(&n) || n > kMaxString || m_n - m_pos < n)
            return m_ok = false;
        s->assign(reinterpret_cast<const char*>(m_p + m_pos), n);
        m_pos += n;
        return true;
    }
    // Bytes left over after the last table count as a failure too, not just missing ones.
    bool Done() const { return m_ok && m_pos == m_n; }

private:
    const uint8_t* m_p;
    size_t m_n, m_pos = 0;
    bool m_ok = true;
};

} // namespace

// Replaces what out held. Enums and flags are widened to 32 bits, so apart from string contents
// the stream consists of four-byte words.
void FxSerialize(const FxCompiled& c, std::vector<uint8_t>* out)
{
    out->clear();
    Writer w(out);
    w.U32(kMagic);
    w.U32(kVersion);
    w.U32(uint32_t(c.files.size()));
    for (const std::string& f : c.files)
        w.Str(f);
    w.U32(uint32_t(c.params.size()));
    for (const FxParamInfo& p : c.params) {
        w.Str(p.name);
        w.U32(uint32_t(p.cls));
        w.U32(uint32_t(p.type));
        w.U32(p.rows);
        w.U32(p.columns);
        w.U32(p.elements);
        // An index of -1 is stored as FFFFFFFF, and I32 turns it back into -1.
        w.U32(uint32_t(p.sampler));
        w.U32(uint32_t(p.defaults.size()));
        for (uint32_t v : p.defaults)
            w.U32(v);
    }
    w.U32(uint32_t(c.samplers.size()));
    for (const FxSamplerInfo& s : c.samplers) {
        w.Str(s.name);
        w.U32(uint32_t(s.kind));
        w.U32(uint32_t(s.textureParam));
        w.U32(uint32_t(s.states.size()));
        for (auto [state, value] : s.states) {
            w.U32(state);
            w.U32(value);
        }
    }
    w.U32(uint32_t(c.programs.size()));
    for (const FxProgramInfo& p : c.programs) {
        w.Str(p.vertex);
        w.Str(p.fragment);
        w.U32(uint32_t(p.uniforms.size()));
        // uniforms and uniformParams run in parallel and share one stored count, so they must have
        // the same length.
        for (size_t i = 0; i < p.uniforms.size(); ++i) {
            const GfxUniformDecl& u = p.uniforms[i];
            w.Str(u.name);
            w.U32(uint32_t(u.type));
            w.U32(u.columns);
            w.U32(u.count);
            w.U32(uint32_t(p.uniformParams[i]));
        }
    }
    w.U32(uint32_t(c.techniques.size()));
    for (const FxTechniqueInfo& t : c.techniques) {
        w.Str(t.name);
        w.U32(uint32_t(t.passes.size()));
        for (const FxPassInfo& p : t.passes) {
            w.Str(p.name);
            w.U32(uint32_t(p.program));
            w.U32(uint32_t(p.states.size()));
            for (const FxStateAssign& s : p.states) {
                w.U32(s.state);
                w.U32(s.value);
                w.U32(uint32_t(s.param));
                w.U32(s.floatValue ? 1 : 0);
            }
        }
    }
}

// Fills a local object and moves it out at the very end, so on failure the caller's object is
// unchanged.
bool FxDeserialize(const uint8_t* data, size_t size, FxCompiled* out)
{
    if (!data || !out)
        return false;
    Reader r(data, size);
    FxCompiled c;
    uint32_t magic = 0, version = 0, n = 0;
    if (!r.U32(&magic) || magic != kMagic || !r.U32(&version) || version != kVersion)
        return false;
    if (!r.Count(&n))
        return false;
    c.files.resize(n);
    for (std::string& f : c.files)
        if (!r.Str(&f))
            return false;
    if (!r.Count(&n))
        return false;
    c.params.resize(n);
    for (FxParamInfo& p : c.params) {
        uint32_t cls, type, count;
        if (!r.Str(&p.name) || !r.U32(&cls) || !r.U32(&type) || !r.U32(&p.rows) || !r.U32(&p.columns) ||
            !r.U32(&p.elements) || !r.I32(&p.sampler) || !r.Count(&count))
            return false;
        // The shape sizes every value buffer made from this entry, so it must be one the parser makes.
        if (p.rows < 1 || p.rows > 4 || p.columns < 1 || p.columns > 4 || p.elements > kMaxCount)
            return false;
        // With the bounds above, Scalars() is at most 4 * 4 * 65536 = 1048576, so its 32-bit
        // product cannot overflow.
        p.cls = FxClass(cls);
        p.type = FxType(type);
        p.defaults.resize(count);
        for (uint32_t& v : p.defaults)
            if (!r.U32(&v))
                return false;
    }
    if (!r.Count(&n))
        return false;
    c.samplers.resize(n);
    for (FxSamplerInfo& s : c.samplers) {
        uint32_t kind, count;
        if (!r.Str(&s.name) || !r.U32(&kind) || !r.I32(&s.textureParam) || !r.Count(&count))
            return false;
        s.kind = FxSamplerKind(kind);
        s.states.resize(count);
        for (auto& st : s.states)
            if (!r.U32(&st.first) || !r.U32(&st.second))
                return false;
    }
    if (!r.Count(&n))
        return false;
    c.programs.resize(n);
    for (FxProgramInfo& p : c.programs) {
        uint32_t count;
        if (!r.Str(&p.vertex) || !r.Str(&p.fragment) || !r.Count(&count))
            return false;
        p.uniforms.resize(count);
        p.uniformParams.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            GfxUniformDecl& u = p.uniforms[i];
            uint32_t type, columns;
            if (!r.Str(&u.name) || !r.U32(&type) || !r.U32(&columns) || !r.Count(&u.count) ||
                !r.I32(&p.uniformParams[i]))
                return false;
            u.type = GfxUniformType(type);
            u.columns = uint8_t(columns);
        }
    }
    if (!r.Count(&n))
        return false;
    c.techniques.resize(n);
    for (FxTechniqueInfo& t : c.techniques) {
        uint32_t passes;
        if (!r.Str(&t.name) || !r.Count(&passes))
            return false;
        t.passes.resize(passes);
        for (FxPassInfo& p : t.passes) {
            uint32_t count;
            if (!r.Str(&p.name) || !r.I32(&p.program) || !r.Count(&count))
                return false;
            p.states.resize(count);
            for (FxStateAssign& s : p.states) {
                uint32_t f;
                if (!r.U32(&s.state) || !r.U32(&s.value) || !r.I32(&s.param) || !r.U32(&f))
                    return false;
                s.floatValue = f != 0;
            }
        }
    }
    // The indexes are checked after the whole input is read, because parameters refer to samplers
    // that come later in the stream.
    if (!r.Done())
        return false;
    // Cross references must point inside the tables.
    auto inRange = [](int32_t i, size_t size) { return i >= -1 && i < int32_t(size); };
    // Defaults are either absent or complete: a four by four matrix without elements has 0 or 16
    // of them. Absent ones become zeros in FxEffect's constructor.
    for (const FxParamInfo& p : c.params)
        if (!inRange(p.sampler, c.samplers.size()) || (p.defaults.size() != p.Scalars() && !p.defaults.empty()))
            return false;
    for (const FxSamplerInfo& s : c.samplers)
        if (!inRange(s.textureParam, c.params.size()))
            return false;
    // Here -1 is refused as well, since FxEffect looks up the parameter of every uniform without
    // testing the index.
    for (const FxProgramInfo& p : c.programs)
        for (int32_t i : p.uniformParams)
            if (i < 0 || i >= int32_t(c.params.size()))
                return false;
    for (const FxTechniqueInfo& t : c.techniques)
        for (const FxPassInfo& p : t.passes) {
            // A pass must have a program, because BeginPass and CommitChanges index the program
            // list with this value directly.
            if (p.program < 0 || p.program >= int32_t(c.programs.size()))
                return false;
            for (const FxStateAssign& s : p.states)
                if (!inRange(s.param, c.params.size()))
                    return false;
        }
    *out = std::move(c);
    return true;
}

} // namespace plat

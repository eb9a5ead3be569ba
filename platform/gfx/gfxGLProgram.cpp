#include "platform/gfx/gfxGLBackend.h"
#include "platform/gfx/gfxProgram.h"

namespace plat {

namespace {

// Inputs sit at fixed locations by usage so that any declaration feeds any program.
const char kVertexPrologue[] = "layout(location = 0) in vec4 gfx_Position;\n"
                               "layout(location = 1) in vec4 gfx_Normal;\n"
                               "layout(location = 2) in vec4 gfx_Color0;\n"
                               "layout(location = 3) in vec4 gfx_Color1;\n"
                               "layout(location = 4) in vec4 gfx_BlendWeight;\n"
                               "layout(location = 5) in vec4 gfx_BlendIndices;\n"
                               "layout(location = 6) in vec4 gfx_Tangent;\n"
                               "layout(location = 7) in vec4 gfx_Binormal;\n"
                               "layout(location = 8) in vec4 gfx_TexCoord0;\n"
                               "layout(location = 9) in vec4 gfx_TexCoord1;\n"
                               "layout(location = 10) in vec4 gfx_TexCoord2;\n"
                               "layout(location = 11) in vec4 gfx_TexCoord3;\n"
                               "layout(location = 12) in vec4 gfx_TexCoord4;\n"
                               "layout(location = 13) in vec4 gfx_TexCoord5;\n"
                               "layout(location = 14) in vec4 gfx_TexCoord6;\n"
                               "layout(location = 15) in vec4 gfx_TexCoord7;\n"
                               "out float gl_ClipDistance[6];\n"
                               "uniform vec2 gfx_HalfPixel;\n"
                               "uniform vec4 gfx_ClipPlanes[6];\n"
                               "#define main gfx_UserMain\n";

// Clip distances come from the position the program wrote; the half-pixel shift then moves
// pixel centres to where the renderer expects them. Negating y puts row 0 of every target at the
// top of the image while GL keeps its usual lower-left origin, whose edge rules then match the
// top-left rule the renderer's texel-exact copies rely on (an upper-left origin does not).
const char kVertexEpilogue[] = "\n#undef main\n"
                               "void main()\n"
                               "{\n"
                               "    gfx_UserMain();\n"
                               "    for (int i = 0; i < 6; ++i)\n"
                               "        gl_ClipDistance[i] = dot(gfx_ClipPlanes[i], gl_Position);\n"
                               "    gl_Position.xy += gfx_HalfPixel * gl_Position.w;\n"
                               "    gl_Position.y = -gl_Position.y;\n"
                               "#ifdef GFX_DEPTH_REMAP\n"
                               "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n"
                               "#endif\n"
                               "}\n";

const char kFragmentPrologue[] = "layout(location = 0) out vec4 gfx_Color;\n"
                                 "layout(location = 1) out vec4 gfx_Color1;\n"
                                 "layout(location = 2) out vec4 gfx_Color2;\n"
                                 "layout(location = 3) out vec4 gfx_Color3;\n"
                                 "uniform vec2 gfx_AlphaTest;\n"
                                 "#define main gfx_UserMain\n";

// The alpha test: x is the comparison (0 = off), y the reference in 0..255.
const char kFragmentEpilogue[] = "\n#undef main\n"
                                 "bool gfx_AlphaPasses(float alpha)\n"
                                 "{\n"
                                 "    int f = int(gfx_AlphaTest.x);\n"
                                 "    float a = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5), r = gfx_AlphaTest.y;\n"
                                 "    if (f == 0 || f == 8) return true;\n"
                                 "    if (f == 1) return false;\n"
                                 "    if (f == 2) return a < r;\n"
                                 "    if (f == 3) return a == r;\n"
                                 "    if (f == 4) return a <= r;\n"
                                 "    if (f == 5) return a > r;\n"
                                 "    if (f == 6) return a != r;\n"
                                 "    return a >= r;\n"
                                 "}\n"
                                 "void main()\n"
                                 "{\n"
                                 "    gfx_UserMain();\n"
                                 "    if (!gfx_AlphaPasses(gfx_Color.a))\n"
                                 "        discard;\n"
                                 "}\n";

// What the compiler said of a shader, or the linker of a program.
template <class GetValue, class GetLog>
std::string InfoLog(GLuint object, GetValue getValue, GetLog getLog)
{
    GLint length = 0;
    getValue(object, GL_INFO_LOG_LENGTH, &length);
    std::string text(size_t(length > 0 ? length : 1), '\0');
    getLog(object, length, nullptr, text.data());
    return text.c_str();
}

GLuint CompileStage(GLenum stage, const std::string& source, std::string* log)
{
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        if (log)
            *log += (stage == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") +
                    InfoLog(shader, glGetShaderiv, glGetShaderInfoLog);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

std::string Wrap(const char* prologue, const std::string& body, const char* epilogue, bool depthRemap)
{
    std::string s = "#version 330 core\n";
    if (depthRemap)
        s += "#define GFX_DEPTH_REMAP 1\n";
    s += prologue;
    s += "#line 1\n";
    s += body;
    s += epilogue;
    return s;
}

} // namespace

// Linking is where a driver that builds its own code for each program (the software rasteriser
// does) spends the time and most of the memory a program costs, and most of the programs a game
// loads are not drawn for a while, if at all: a loaded effect's stages are only compiled, which
// finds the errors in their source, and each program is linked at its first draw.
GfxResult GfxGLBackend::PrepareProgram(GfxProgram& program, std::string* log)
{
    GfxGLRecord& rec = *RecordOf(program);
    if (rec.name || rec.vertexStage)
        return GfxResult::Ok;
    if (rec.failed)
        return GfxResult::Fail;
    std::string messages;
    rec.vertexStage = CompileStage(
        GL_VERTEX_SHADER, Wrap(kVertexPrologue, program.VertexSource(), kVertexEpilogue, !m_clipControl), &messages);
    rec.fragmentStage = CompileStage(
        GL_FRAGMENT_SHADER, Wrap(kFragmentPrologue, program.FragmentSource(), kFragmentEpilogue, false), &messages);
    if (rec.vertexStage && rec.fragmentStage)
        return GfxResult::Ok;
    glDeleteShader(rec.vertexStage);
    glDeleteShader(rec.fragmentStage);
    rec.vertexStage = rec.fragmentStage = 0;
    rec.failed = true;
    if (log)
        *log = messages;
    return GfxResult::Fail;
}

GfxResult GfxGLBackend::CompileProgram(GfxProgram& program, std::string* log)
{
    GfxGLRecord& rec = *RecordOf(program);
    if (rec.name)
        return GfxResult::Ok;
    if (GfxFailed(PrepareProgram(program, log)))
        return GfxResult::Fail;
    GLuint p = glCreateProgram();
    glAttachShader(p, rec.vertexStage);
    glAttachShader(p, rec.fragmentStage);
    glLinkProgram(p);
    glDeleteShader(rec.vertexStage);
    glDeleteShader(rec.fragmentStage);
    rec.vertexStage = rec.fragmentStage = 0;
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (log)
            *log = "link: " + InfoLog(p, glGetProgramiv, glGetProgramInfoLog);
        glDeleteProgram(p);
        rec.failed = true;
        return GfxResult::Fail;
    }
    rec.name = p;
    rec.locations.clear();
    for (const GfxUniformDecl& u : program.Uniforms())
        rec.locations.push_back(glGetUniformLocation(p, u.name.c_str()));
    rec.halfPixel = glGetUniformLocation(p, "gfx_HalfPixel");
    rec.alphaTest = glGetUniformLocation(p, "gfx_AlphaTest");
    rec.clipPlanes = glGetUniformLocation(p, "gfx_ClipPlanes");
    rec.lastHalfPixel[0] = rec.lastHalfPixel[1] = 0.0f;
    rec.lastAlpha[0] = rec.lastAlpha[1] = -1.0f;
    rec.clipUploaded = false;
    program.MarkAllChanged();
    return GfxResult::Ok;
}

} // namespace plat

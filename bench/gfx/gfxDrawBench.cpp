// One frame = a clear, 10,000 one-triangle draws that each change the cull mode, blending and a
// colour uniform, and a finish. The layer's frame goes through the device; the peer issues the same
// GL calls by hand.
#include "platform/gfx/gfxSystem.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace plat;

namespace {

constexpr int kDraws = 10000;
constexpr int kSize = 64;
constexpr int kTriangles = 64;

const char kVertex[] = "void main() { gl_Position = vec4(gfx_Position.xy, 0.5, 1.0); }\n";
const char kFragment[] = "uniform vec4 Tint;\n"
                         "void main() { gfx_Color = Tint; }\n";

struct Vertex {
    float x, y;
};

// Tiny triangles spread over the target, so that drawing costs little beside issuing.
std::vector<Vertex> Triangles()
{
    std::vector<Vertex> v;
    for (int i = 0; i < kTriangles; ++i) {
        float x = -0.9f + 1.8f * float(i % 8) / 8.0f, y = -0.9f + 1.8f * float(i / 8) / 8.0f;
        v.push_back({x, y});
        v.push_back({x + 0.05f, y});
        v.push_back({x, y + 0.05f});
    }
    return v;
}

SDL_Window* MakeWindow()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "no video: %s\n", SDL_GetError());
        std::exit(1);
    }
    return SDL_CreateWindow("bench", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

void ThroughTheLayer(benchmark::State& state)
{
    SDL_Window* window = MakeWindow();
    std::string error;
    auto system = GfxSystem::CreateGL(window, GfxSettings{}, &error);
    if (!system) {
        state.SkipWithError(error.c_str());
        return;
    }
    GfxPresentParams pp;
    pp.backBufferWidth = pp.backBufferHeight = kSize;
    std::unique_ptr<GfxDevice> device;
    system->CreateDevice(pp, &device);

    std::vector<Vertex> tris = Triangles();
    GfxBuffer* vb = nullptr;
    device->CreateVertexBuffer(uint32_t(tris.size() * sizeof(Vertex)), GfxUsage::WriteOnly, GfxPool::Managed, &vb);
    void* p;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, tris.data(), tris.size() * sizeof(Vertex));
    vb->Unlock();
    const GfxVertexElement elements[] = {{0, 0, GfxDeclType::Float2, 0, GfxDeclUsage::Position, 0}, GfxDeclEnd};
    GfxVertexDecl* decl = nullptr;
    device->CreateVertexDeclaration(elements, &decl);
    GfxProgram* program = nullptr;
    device->CreateProgram(kVertex, kFragment, {{"Tint", GfxUniformType::Float, 4, 1}}, &program);
    device->CompileProgram(*program, nullptr);
    int tint = program->FindUniform("Tint");
    device->SetVertexDeclaration(decl);
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    device->SetProgram(program);
    device->SetRenderState(GfxRS::SrcBlend, GfxBlend::SrcAlpha);
    device->SetRenderState(GfxRS::DestBlend, GfxBlend::InvSrcAlpha);

    for (auto _ : state) {
        device->BeginScene();
        device->Clear(0, nullptr, GfxClear::Target, 0xFF000000u, 1.0f, 0);
        for (int i = 0; i < kDraws; ++i) {
            device->SetRenderState(GfxRS::CullMode, (i & 1) ? GfxCull::None : GfxCull::CCW);
            device->SetRenderState(GfxRS::AlphaBlendEnable, (i >> 1) & 1);
            const float colour[4] = {float(i & 255) / 255.0f, 0.5f, 0.25f, 0.75f};
            program->SetFloats(tint, colour, 4);
            device->DrawPrimitive(GfxPrimitive::TriangleList, uint32_t(i % kTriangles) * 3, 1);
        }
        device->EndScene();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);

    device->SetProgram(nullptr);
    device->SetVertexDeclaration(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    program->Release();
    decl->Release();
    vb->Release();
    device.reset();
    system.reset();
    SDL_DestroyWindow(window);
}

GLuint Compile(GLenum stage, const char* body)
{
    std::string source = std::string("#version 330 core\n") +
                         (stage == GL_VERTEX_SHADER ? "layout(location = 0) in vec4 gfx_Position;\n"
                                                    : "layout(location = 0) out vec4 gfx_Color;\n") +
                         body;
    GLuint s = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

void StraightToGL(benchmark::State& state)
{
    SDL_Window* window = MakeWindow();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_GL_MakeCurrent(window, context);

    GLuint fbo, target, vao, vbo;
    glGenFramebuffers(1, &fbo);
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glViewport(0, 0, kSize, kSize);
    std::vector<Vertex> tris = Triangles();
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(tris.size() * sizeof(Vertex)), tris.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(0);
    GLuint program = glCreateProgram();
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertex), fs = Compile(GL_FRAGMENT_SHADER, kFragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glUseProgram(program);
    GLint tint = glGetUniformLocation(program, "Tint");
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);

    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < kDraws; ++i) {
            if (i & 1)
                glDisable(GL_CULL_FACE);
            else
                glEnable(GL_CULL_FACE);
            if ((i >> 1) & 1)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
            const float colour[4] = {float(i & 255) / 255.0f, 0.5f, 0.25f, 0.75f};
            glUniform4fv(tint, 1, colour);
            glDrawArrays(GL_TRIANGLES, (i % kTriangles) * 3, 3);
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);

    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &target);
    glDeleteFramebuffers(1, &fbo);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
}

} // namespace

BENCHMARK(ThroughTheLayer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StraightToGL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();

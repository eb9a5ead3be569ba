// One frame = a clear, 10,000 one-triangle draws that each change the cull mode, blending and a
// colour uniform, and a finish. The layer's frame goes through the device; the peer issues by hand
// the GL calls the layer makes for it: its vertex shader places the vertices as the layer's does
// (the half-pixel shift, row 0 on top), so that the same draws are culled and the same ones blended.
// After the timed runs each frame is read back, and the two must match pixel for pixel.
#include "bench/support/benchCheck.h"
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
constexpr uint32_t kClearColour = 0xFF000000u;

const char kVertex[] = "void main() { gl_Position = vec4(gfx_Position.xy, 0.5, 1.0); }\n";
const char kFragment[] = "uniform vec4 Tint;\n"
                         "void main() { gfx_Color = Tint; }\n";
// The layer's placement of the same vertex: shifted by half a pixel of the target, then y negated
// so that row 0 is the top of the image.
const char kPeerVertex[] = "uniform vec2 HalfPixel;\n"
                           "void main()\n"
                           "{\n"
                           "    gl_Position = vec4(gfx_Position.xy + HalfPixel, 0.5, 1.0);\n"
                           "    gl_Position.y = -gl_Position.y;\n"
                           "}\n";

struct Vertex {
    float x, y;
};

// Each frame's pixels, A8R8G8B8 with row 0 on top, read back after its timed runs.
std::vector<uint32_t> g_layerFrame, g_peerFrame;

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

// Draw i's colour: the blended draws show whether both sides blended the same ones in the same order.
void Tint(int i, float colour[4])
{
    colour[0] = float(i & 255) / 255.0f;
    colour[1] = 0.5f;
    colour[2] = 0.25f;
    colour[3] = 0.75f;
}

SDL_Window* MakeWindow()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "no video: %s\n", SDL_GetError());
        std::exit(1);
    }
    return SDL_CreateWindow("bench", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

std::vector<uint32_t> ReadBackBuffer(GfxDevice& device)
{
    std::vector<uint32_t> pixels;
    GfxSurface* back = nullptr;
    GfxSurface* copy = nullptr;
    device.GetBackBuffer(&back);
    if (GfxOk(device.CreateOffscreenPlainSurface(kSize, kSize, GfxFormat::A8R8G8B8, GfxPool::SystemMem, &copy))) {
        GfxLockedRect locked;
        if (GfxOk(device.GetRenderTargetData(back, copy)) && GfxOk(copy->LockRect(&locked, nullptr, GfxLock::ReadOnly))) {
            for (int y = 0; y < kSize; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) + y * locked.pitch);
                pixels.insert(pixels.end(), row, row + kSize);
            }
            copy->UnlockRect();
        }
        copy->Release();
    }
    back->Release();
    return pixels;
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
        device->Clear(0, nullptr, GfxClear::Target, kClearColour, 1.0f, 0);
        for (int i = 0; i < kDraws; ++i) {
            device->SetRenderState(GfxRS::CullMode, (i & 1) ? GfxCull::None : GfxCull::CCW);
            device->SetRenderState(GfxRS::AlphaBlendEnable, (i >> 1) & 1);
            float colour[4];
            Tint(i, colour);
            program->SetFloats(tint, colour, 4);
            device->DrawPrimitive(GfxPrimitive::TriangleList, uint32_t(i % kTriangles) * 3, 1);
        }
        device->EndScene();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    g_layerFrame = ReadBackBuffer(*device);
    if (g_layerFrame.empty())
        state.SkipWithError("the layer's frame could not be read back");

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
    GLuint vs = Compile(GL_VERTEX_SHADER, kPeerVertex), fs = Compile(GL_FRAGMENT_SHADER, kFragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glUseProgram(program);
    GLint tint = glGetUniformLocation(program, "Tint");
    glUniform2f(glGetUniformLocation(program, "HalfPixel"), 1.0f / kSize, -1.0f / kSize);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The layer's mapping: front faces counter-clockwise once y is negated, and its "cull
    // counter-clockwise" drops the back ones.
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);

    // As the layer does, blending is switched only when it changes.
    bool blending = false;
    glDisable(GL_BLEND);
    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < kDraws; ++i) {
            if (i & 1)
                glDisable(GL_CULL_FACE);
            else
                glEnable(GL_CULL_FACE);
            if (blending != bool((i >> 1) & 1)) {
                blending = !blending;
                if (blending)
                    glEnable(GL_BLEND);
                else
                    glDisable(GL_BLEND);
            }
            float colour[4];
            Tint(i, colour);
            glUniform4fv(tint, 1, colour);
            glDrawArrays(GL_TRIANGLES, (i % kTriangles) * 3, 3);
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    g_peerFrame.resize(kSize * kSize);
    glReadPixels(0, 0, kSize, kSize, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, g_peerFrame.data());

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

// Why the two frames differ, or empty when they match. A frame that was not drawn (a filter left
// one side out) is missing only when measuring.
std::string CompareFrames(bool check)
{
    if (g_layerFrame.empty() || g_peerFrame.empty())
        return check ? "a frame is missing" : "";
    // Matching frames prove nothing when neither shows a triangle.
    bool drawn = false;
    for (uint32_t pixel : g_peerFrame)
        drawn |= pixel != kClearColour;
    if (!drawn)
        return "the peer's frame holds no triangle";
    for (size_t i = 0; i < g_layerFrame.size(); ++i)
        if (g_layerFrame[i] != g_peerFrame[i]) {
            char text[160];
            std::snprintf(text, sizeof text, "the frames differ at (%zu, %zu): layer %08x, peer %08x", i % kSize,
                          i / kSize, g_layerFrame[i], g_peerFrame[i]);
            return text;
        }
    return {};
}

} // namespace

BENCHMARK(ThroughTheLayer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StraightToGL)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchcheck::RunBenchmarks(check);
    const std::string difference = CompareFrames(check);
    if (!difference.empty()) {
        std::fprintf(stderr, "%s\n", difference.c_str());
        return 1;
    }
    return status;
}

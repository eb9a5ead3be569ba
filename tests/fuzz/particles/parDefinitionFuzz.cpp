// Feeds arbitrary bytes to the particle manager as a definition file, then runs an instance of
// whatever it made for a second and a half of simulation. Build and run:
//   cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
//     -DENGINE_FUZZ=ON -DENGINE_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   cmake --build build/fuzz --target fuzz_particles
//   build/fuzz/tests/fuzz/particles/fuzz_particles -max_total_time=300 -max_len=8192 CORPUS_FOLDER
// (run it in a scratch folder: it writes fuzz/definition.par.xml there). A file that does not parse
// gives no system; any other file gives one that steps within bounded time and memory.
#include "KR/world/particles/parManager.h"
#include "KR/world/particles/parParticles.h"
#include "KR/world/particles/parSystem.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/math/crRandom.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

void SetUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    std::filesystem::create_directories("fuzz");
    KSL::RCPtr<KSL::IFileSystem> root;
    KSL::CreateNativeFS(root);
    KSL::FS::SetRoot(root);
    KSL::g_pRandom = KSL::CreateMersenneTwister();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpOnce();
    std::ofstream("fuzz/definition.par.xml", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    KSL::g_pRandom->Seed(uint32_t(size));
    std::unique_ptr<KSL::IProgressiveLoad> load(KR::Particles::CreateProgressiveLoad("fuzz"));
    KSL::RunProgressiveLoad(*load);
    if (KR::Particles::IRenderObj* system = KR::Particles::CreateParticleSystem(KSL::StrID("fuzz/definition"))) {
        const KR::Matrix4 moved{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}};
        system->SetTransform(moved, KR::Particles::IdentityMatrix());
        for (int32_t clock = 0; clock <= 1500; clock += 100)
            KR::Particles::Simulate(clock, clock);
        system->ThinParticles(1, 3);
        system->Stop(true);
        KR::Particles::Simulate(1600, 1600);
        system->Release();
    }
    KR::Particles::Done();
    return 0;
}

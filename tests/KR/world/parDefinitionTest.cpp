// Particle definition files: names, the value syntax, what a file that does not parse leaves
// behind, and every behaviour's parameters written back and read again.
#include "ParticleFixture.h"
#include "ParticleParams.h"
#include "KR/world/particles/parManager.h"
#include "KSL/core/crThreadError.h"
#include "support/LogCapture.h"

#include "KR/world/particles/parAppearance.h"
#include "KR/world/particles/parEmitters.h"

#include <filesystem>
#include <functional>

namespace {

using namespace partest;
using KR::Particles::Behavior;

// The type names of the definition format, as the files write them.
const char* const kTypeNames[] = {"emitter",
                                  "emanate",
                                  "rename",
                                  "gravity",
                                  "gravity-well",
                                  "random-speed",
                                  "random-speed-spray",
                                  "friction",
                                  "tornado",
                                  "wind",
                                  "terrain-gradient-velocity",
                                  "displacer-circle",
                                  "displacer-circle-regular",
                                  "displacer-sphere",
                                  "displacer-line",
                                  "displacer-poly-line",
                                  "displacer-terrain-birth",
                                  "displacer-water-birth",
                                  "displacer-surface-birth",
                                  "face-movement",
                                  "face-point",
                                  "face-terrain",
                                  "face-direction",
                                  "face-along-const-dir",
                                  "face-along-movement",
                                  "resize",
                                  "colorize",
                                  "colorize-hsb",
                                  "fade-in-out",
                                  "rotate",
                                  "texture-pick-frame",
                                  "texture-animation",
                                  "displacer-terrain",
                                  "displacer-water",
                                  "displacer-surface"};

// Builds a definition holding one behaviour of the given type, reads it back and hands ownership
// to the caller. Any count other than one gives null, so a type that fails to read and a reader
// that returns extra behaviours look the same here, and callers must check the pointer before
// using it.
std::unique_ptr<Behavior> ReadOne(const std::string& type, const std::string& params)
{
    // The qualifier matters: the using declaration makes plain Behavior mean the engine class,
    // while partest::Behavior is the helper that builds the definition text.
    auto behaviors = BehaviorReader::Read(Definition(partest::Behavior(type, params)));
    // The element is moved out because a unique_ptr cannot be copied from the vector, which is
    // destroyed on return.
    return behaviors.size() == 1 ? std::move(behaviors[0]) : nullptr;
}

// Reaches the emitter settings through the base type. The result refers into the behaviour itself,
// so it must not be used after that behaviour is destroyed.
const KR::Particles::EmitterConfig& EmitterOf(const Behavior& b)
{
    // A cast to a reference throws std::bad_cast for a behaviour of another class, so a wrong type
    // fails the test instead of reading unrelated memory.
    return dynamic_cast<const KR::Particles::PlainEmitter&>(b).cfg;
}

// Creates each listed type by name, checks that the object and its clone report the same name,
// then overrides one registration and puts the built-in one back.
TEST(ParticleRegistry, KnowsEveryTypeByItsExactName)
{
    for (const char* name : kTypeNames) {
        std::unique_ptr<Behavior> behavior(KR::Particles::CreateBehavior(name));
        // ASSERT rather than EXPECT, since the next lines dereference the pointer; a missing type
        // ends the test here with its name in the message.
        ASSERT_NE(behavior, nullptr) << name;
        EXPECT_STREQ(behavior->GetTypeName(), name);
        std::unique_ptr<Behavior> clone(behavior->Clone());
        EXPECT_STREQ(clone->GetTypeName(), name) << "a clone keeps its class";
    }
    // Lookup needs the exact text: a difference in case finds nothing, and neither does the shared
    // prefix of the displacer types.
    EXPECT_EQ(KR::Particles::CreateBehavior("Emitter"), nullptr);
    EXPECT_EQ(KR::Particles::CreateBehavior("displacer"), nullptr);

    // Registering a name that is already known replaces its factory, so asking for an emitter now
    // yields a gravity behaviour.
    KR::Particles::RegisterBehavior("emitter", [] { return KR::Particles::CreateBehavior("gravity"); });
    std::unique_ptr<Behavior> replaced(KR::Particles::CreateBehavior("emitter"));
    EXPECT_STREQ(replaced->GetTypeName(), "gravity");
    // Dropping the registry discards the override, and the next creation finds the built-in types
    // again. Without this step, later tests in the same process would get gravity where they ask
    // for an emitter.
    KR::Particles::DoneBehaviorRegistry();
    std::unique_ptr<Behavior> restored(KR::Particles::CreateBehavior("emitter"));
    EXPECT_STREQ(restored->GetTypeName(), "emitter");
}

TEST(ParticleDefinition, ValueSyntax)
{
    // For bins, letters select bits regardless of case: A sets bit 0 and c sets bit 2, giving 1 +
    // 4 = 5, while Z adds nothing. In the second case i sets bit 8, which is 0x100, and the
    // characters after it add nothing. Where an element appears twice, both are applied in file
    // order, so a later unknown word leaves the earlier result standing.
    struct Case {
        const char* type;
        std::string params;
        // Runs against the behaviour just read. For colorize, a channel keeps only its low eight
        // bits: 300 is 0x12C and leaves 0x2C, so 300, 1, 255 under a full alpha byte gives
        // 0xFF2C01FF.
        std::function<void(Behavior&)> check;
    } cases[] = {
        {"gravity", Value("time-stop", "-1"), [](Behavior& b) { EXPECT_EQ(b.TimeStop, -1); }},
        {"gravity", Value("time-stop", "0.0015"), [](Behavior& b) { EXPECT_EQ(b.TimeStop, 1); }},
        {"gravity", Value("time-start", "2.5"), [](Behavior& b) { EXPECT_EQ(b.TimeStart, 2500); }},
        {"gravity", Value("time-period", "1,5"), [](Behavior& b) { EXPECT_EQ(b.TimePeriod, 1500); }},
        {"gravity", "<my:time-stop/>", [](Behavior& b) { EXPECT_EQ(b.TimeStop, 0) << "a missing value reads 0"; }},
        {"gravity", Value("bins", "AcZ"), [](Behavior& b) { EXPECT_EQ(b.Bins, 5u); }},
        {"gravity", Value("bins", "i!j"), [](Behavior& b) { EXPECT_EQ(b.Bins, 0x100u); }},
        {"gravity", Value("percent-period", "35"), [](Behavior& b) { EXPECT_EQ(b.PercentPeriod, 35); }},
        {"emitter", Value("shader", "add") + Value("shader", "sparkle"),
         [](Behavior& b) { EXPECT_EQ(EmitterOf(b).render.blendMode, 1) << "an unknown word keeps the kind"; }},
        {"emitter", Value("shader", "overlay"), [](Behavior& b) { EXPECT_EQ(EmitterOf(b).render.blendMode, 3); }},
        {"emitter", Value("global", "2"), [](Behavior& b) { EXPECT_FALSE(EmitterOf(b).render.global); }},
        {"emitter", Value("global", "1"), [](Behavior& b) { EXPECT_TRUE(EmitterOf(b).render.global); }},
        {"emitter", Range("lifetime", "-1", "0.5"),
         [](Behavior& b) {
             // The two ends of a range are converted separately: -1 stays as it is, while 0.5
             // seconds becomes 500 ms.
             EXPECT_EQ(EmitterOf(b).lifetimeMin, -1);
             EXPECT_EQ(EmitterOf(b).lifetimeMax, 500);
         }},
        {"emitter", Value("presim-time-sec", "1.25"), [](Behavior& b) { EXPECT_EQ(b.GetPresimTime(), 1250); }},
        {"emitter", Value("texture", "fx/smoke.dds"),
         [](Behavior& b) { EXPECT_EQ(EmitterOf(b).render.texture, "fx/smoke.dds"); }},
        {"emitter", Value("parts-per-sec", "1e40"),
         [](Behavior& b) { EXPECT_EQ(EmitterOf(b).partsPerSec, 0.0f) << "a value beyond a float reads 0"; }},
        {"colorize", Rgb("start-color-min", 300, 1, 255),
         [](Behavior& b) { EXPECT_EQ(dynamic_cast<KR::Particles::Colorize&>(b).cfg.startMin, 0xFF2C01FFu); }},
        {"colorize-hsb", Rgb("end-color", 450, 50, 100),
         [](Behavior& b) {
             // Hue, saturation and brightness are packed into ten bits each, hue highest. Hue
             // wraps at 360, so 450 becomes 90, and 90 / 360 * 1023 = 255.75 is cut to 255.
             // Saturation 50 percent gives 511.5, cut to 511, and brightness 100 percent gives the
             // full 1023.
             EXPECT_EQ(dynamic_cast<KR::Particles::ColorizeHsb&>(b).cfg.end, (255u << 20) | (511u << 10) | 1023u);
         }},
        {"texture-animation", Value("texture-anim", "pingpong"),
         [](Behavior& b) { EXPECT_EQ(dynamic_cast<KR::Particles::TextureAnimate&>(b).cfg.mode, 2); }},
        {"texture-animation", Value("texture-anim", "cycle") + Value("texture-anim", "Cycle"),
         [](Behavior& b) { EXPECT_EQ(dynamic_cast<KR::Particles::TextureAnimate&>(b).cfg.mode, 0); }},
        {"gravity", "<my:unknown my:value=\"3\"/>" + Value("acceleration", "2"),
         [](Behavior& b) { EXPECT_NE(ParamFlattener::Of(b).find("my:acceleration=2\n"), std::string::npos); }},
    };
    for (const Case& c : cases) {
        // Many cases share the same check lines, so the type and snippet are attached to every
        // failure reported inside this pass.
        SCOPED_TRACE(std::string(c.type) + " " + c.params);
        std::unique_ptr<Behavior> behavior = ReadOne(c.type, c.params);
        ASSERT_NE(behavior, nullptr);
        c.check(*behavior);
    }
}

// Each type's parameters, set to values of their own, survive being written as a definition and
// read again.
TEST(ParticleDefinition, EveryParameterIsWrittenBackAndReadAgain)
{
    // The text of all types is gathered into one definition, and the expected values into a list
    // in the order of kTypeNames, so the reading below also shows that neighbouring behaviours
    // keep their order and do not disturb each other.
    std::string definition;
    std::vector<std::string> expected;
    for (const char* name : kTypeNames) {
        std::unique_ptr<Behavior> behavior(KR::Particles::CreateBehavior(name));
        ParamFiller filler;
        // Filling must come before writing and flattening. All three go through VisitParams, so
        // the text and the expected values describe the same filled object.
        behavior->VisitParams(filler);
        ParamWriter writer;
        behavior->VisitParams(writer);
        definition += partest::Behavior(name, writer.text);
        expected.push_back(ParamFlattener::Of(*behavior));
    }
    const auto read = BehaviorReader::Read(Definition(definition));
    // Must hold before the loop, which uses one index for the behaviours read, the names and the
    // expected values.
    ASSERT_EQ(read.size(), std::size(kTypeNames));
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_STREQ(read[i]->GetTypeName(), kTypeNames[i]);
        EXPECT_EQ(ParamFlattener::Of(*read[i]), expected[i]) << kTypeNames[i];
    }
}

class ParticleFiles : public ParticleTest {};

TEST_F(ParticleFiles, NamesComeFromThePathAndRainFromTheFileName)
{
    std::filesystem::create_directories(std::string(kFolder) + "/Effects");
    std::filesystem::create_directories(std::string(kFolder) + "/Weather");
    Write("Effects/Smoke", OneParticleEmitter());
    Write("Weather/RainHeavy", OneParticleEmitter());
    Write("Weather/Drizzle", OneParticleEmitter());
    Load();
    // Stored names are the path below the particle folder in lower case. The lookup does not fold
    // case itself, so the spelling used on disk is not found.
    EXPECT_TRUE(KR::Particles::HasParticleSystem(Name("effects/smoke")));
    EXPECT_FALSE(KR::Particles::HasParticleSystem(Name("Effects/Smoke")));
    KR::Particles::RenderObj* rain = Spawn("weather/rainheavy");
    KR::Particles::RenderObj* drizzle = Spawn("weather/drizzle");
    ASSERT_TRUE(rain && drizzle);
    // Rain is decided by the file name and not by the folder: both files lie in Weather, yet only
    // RainHeavy counts.
    EXPECT_TRUE(rain->IsRain());
    EXPECT_FALSE(drizzle->IsRain());
    EXPECT_FALSE(KR::Particles::IsRainPath("rainy.par.xml")) << "a path without a folder is never rain";
    EXPECT_TRUE(KR::Particles::IsRainPath("a/RAINstorm.par.xml"));
}

// A file that stops parsing part way keeps what it read before the error: an unknown behaviour type
// ends the file there, a file cut short keeps its finished behaviours; both are logged and stored.
TEST_F(ParticleFiles, AFileThatStopsPartWayKeepsTheBehavioursReadBeforeTheError)
{
    // Capturing starts before Load, because the messages checked at the end are written while the
    // files are read.
    testsupport::LogCapture log("particles-part-way");
    Write("good", OneParticleEmitter());
    // The misspelled type stands between two valid behaviours, so the count shows on which side of
    // it reading stops: one behaviour is kept, and the friction after it is not.
    Write("badtype", OneParticleEmitter() + partest::Behavior("Emitter") + partest::Behavior("friction"));
    Write("broken", partest::Behavior("friction") + "<my:behavior");
    Load();
    EXPECT_TRUE(KR::Particles::HasParticleSystem(Name("good")));
    KR::Particles::RenderObj* badType = Spawn("badtype");
    ASSERT_NE(badType, nullptr);
    ASSERT_EQ(badType->GetBehaviorCount(), 1) << "the emitter before the unknown type, nothing after it";
    EXPECT_STREQ(badType->GetBehavior(0)->GetTypeName(), "emitter");
    badType->Release();
    KR::Particles::RenderObj* broken = Spawn("broken");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->GetBehaviorCount(), 1);
    broken->Release();
    const std::string text = log.Text();
    EXPECT_NE(text.find("badtype.par.xml:2: unknown behaviour type \"Emitter\": the file's behaviours from there on "
                        "are not read\n"),
              std::string::npos)
        << text;
    // One line, marked as the error it is.
    EXPECT_NE(text.find("Error] Error parsing xml file: "), std::string::npos) << text;
    // The unknown type's text is also left in the thread's message slot.
    delete KR::Particles::GetManager()->LoadDefinition((std::string(kFolder) + "/badtype.par.xml").c_str());
    // The definition has already been deleted at this point, so the text is shown to outlive the
    // load that left it.
    EXPECT_STREQ(KSL::Debug::FindThreadMessageBuffer(), "Invalid Behavior -> no other information available");
}

// What a behaviour cannot read is named with its file and line; the parameter keeps the value it had
// and the rest of the file is read.
TEST_F(ParticleFiles, ValuesThatDoNotReadAndUnknownElementsAreNamedWithTheirLines)
{
    testsupport::LogCapture log("particles-typos");
    Write("typos", OneParticleEmitter(Value("max-live-count", "lots") + "\n<my:sparkle my:value=\"1\"/>" +
                                      Value("shader", "glow") + Range("size", "1", "big")) +
                       partest::Behavior("gravity", Value("acceleration", "2")));
    Load();
    KR::Particles::RenderObj* system = Spawn("typos");
    ASSERT_NE(system, nullptr);
    // Both behaviours arrive: unlike an unknown behaviour type, a bad value or unknown element
    // inside a behaviour does not end the reading of the file.
    ASSERT_EQ(system->GetBehaviorCount(), 2);
    EXPECT_EQ(EmitterOf(*system->GetBehavior(0)).maxLiveCount, 1) << "the value before the typo stays";
    system->Release();
    const std::string text = log.Text();
    for (const char* line : {"typos.par.xml:2: my:value=\"lots\" is not a number\n",
                             "typos.par.xml:3: unknown element <my:sparkle> in a behaviour of type \"emitter\"\n",
                             "typos.par.xml:3: my:value=\"glow\" is not one of its words\n",
                             "typos.par.xml:3: my:max=\"big\" is not a number\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

TEST_F(ParticleFiles, ElementsOutsideBehavioursAndNestedBehavioursAreHarmless)
{
    // Three things in one file: a parameter with no behaviour around it, a friction nested in a
    // gravity, and an ordinary emitter after them to show that reading goes on.
    Write("loose", Value("parts-per-sec", "99") + partest::Behavior("gravity", partest::Behavior("friction")) +
                       OneParticleEmitter());
    Load();
    KR::Particles::RenderObj* system = Spawn("loose");
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->GetBehaviorCount(), 2) << "the inner behaviour replaced the unfinished outer one";
    EXPECT_STREQ(system->GetBehavior(0)->GetTypeName(), "friction");
    // The loose 99 stood before any behaviour and must not carry over into the emitter that
    // follows, which keeps its own 20.
    EXPECT_EQ(EmitterOf(*system->GetBehavior(1)).partsPerSec, 20.0f);
    system->Release();
}

TEST_F(ParticleFiles, ASystemHoldsAtMostEightyBehaviours)
{
    // One emitter and 85 frictions make 86 behaviours, more than a system can hold; the surplus is
    // dropped and the system is still created.
    std::string behaviors = OneParticleEmitter();
    for (int i = 0; i < 85; ++i)
        behaviors += partest::Behavior("friction");
    KR::Particles::RenderObj* system = Make(behaviors);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetBehaviorCount(), KR::Particles::kMaxBehaviors);
    system->Release();
}

// An instance's first step is its clock's time multiplied by its step rate, so the clocks have to
// be advanced before anything is spawned.
TEST_F(ParticleFiles, AnInstanceStartsAtTheStepOfItsClock)
{
    Write("gametime", OneParticleEmitter(Value("game-time-animated", "1")));
    Write("realtime", OneParticleEmitter(Value("simul-fps", "10")));
    Load();
    // The first time drives the real clock and the second the game clock, both in milliseconds.
    // The realtime system runs at 10 steps a second: 3000 ms gives step 30. The gametime system
    // reaches step 200 after 10000 ms, which is 20 steps a second.
    KR::Particles::Simulate(3000, 10000);
    KR::Particles::RenderObj* game = Spawn("gametime");
    KR::Particles::RenderObj* real = Spawn("realtime");
    EXPECT_EQ(game->GetStartStep(), 200);
    EXPECT_EQ(real->GetStartStep(), 30);
    // Takes the clocks back to zero while two instances are still alive; the definitions stay
    // loaded, so the same name can be spawned again and starts at step 0.
    KR::Particles::ResetClocks();
    KR::Particles::RenderObj* later = Spawn("gametime");
    EXPECT_EQ(later->GetStartStep(), 0);
    for (auto* instance : {game, real, later})
        instance->Release();
}

} // namespace

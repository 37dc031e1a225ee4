/*
 * Drives the engine's life: Run brings the modules up, repeats Step until it returns false, then
 * takes them down. A step counts the frame, measures the time since the previous one and smooths
 * it into Globals::dt before the modules update, so they work with the new step time. Startup
 * reads config, so the startup configuration has to be loaded first. Quitting is a request: the
 * loop ends in the first step that finds quitting set and runrc at zero.
 */
#include "Engine/System/Game.h"

#include "Engine/Graphics/RenderModule.h"
#include "Engine/Math/MathUtil.h"
#include "Engine/Math/Random.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Globals.h"
#include "Engine/System/Module.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/PowerControl.h"

#include <cmath>
#include <cstring>

namespace Globals {
u32 updateFrameNumber = 0;
float dt = 1.0f / 60.0f;
Math::RandomTwist updateRandomizer;
}  // namespace Globals

namespace System {

Game* Game::singleton = nullptr;
StepTimer Game::stepTimer;

namespace {
// The engine modules whose empty hook the game object calls at construction,
// so that a linker never drops them.
const char* const kEngineModules[] = {
    "EntityModule",       "BuildMemory",       "Display",
    "Graphics::RenderModule", "Graphics::RenderStateModule", "Sampler",
    "Graphics::SceneGraphModule", "Scene",     "IO::ConsolePadDeviceModule",
    "IO::FileModule",     "IO::LFDeviceModule", "IO::MediaModuleLFS",
    "IO::MediaModule",    "IO::PadModule",     "UtilModule",
    "WorldModule",        "BasicColorModule",  "Memory::AllocModule",
    "CoreTasking",        "Tasking",           "Time",
    "GlobalsModule",      "MathModule",        "DomainModule",
    "DynaMemModule",      "BootStrapModule",   "LSPoolModule",
    "MSTQueryModule",     "CoordinatorModule", "EntityMgrModule",
    "PhysicsModule",      "CinematicModule",   "ScaleformModule",
    "TRCModule",          "SpeechRecognitionModule", "IO::NetworkModule",
    "System::GameWindowModule",
};
static_assert(sizeof(kEngineModules) / sizeof(kEngineModules[0]) == 37);

constexpr u32 kRandomSeed = 824465048;
}  // namespace

// A measurement of 0.5 s against a softDT of 1/60 s is too far off for the spring, so softDT
// becomes 0.5, n is int(2.0 + 0.5) = 2 and the step of 0.5 s is cut to 0.1 s. A softDT of 0.017 s
// gives int(58.8 + 0.5) = 59 and a step of 1/59 s.
float StepTimer::Advance(float measured) {
  if (std::fabs(softDT - measured) <= 1.0f / 30.0f) {
    const float decay = static_cast<float>(std::exp(-static_cast<double>(softDTFactor) * (1.0 / 60.0)));
    Math::SpringBlend(softDT, softDTVel, softDT, measured, 1.0f / 60.0f, softDTFactor, decay);
  } else {
    softDT = measured;
    softDTVel = 0.0f;
  }
  if (softDT <= 0.0001f) softDT = 0.0001f;
  int n = static_cast<int>(1.0f / softDT + 0.5f);
  // A softDT above 2 s rounds to 0 frames per second, which would divide by zero below.
  if (n < 1) n = 1;
  float step = 1.0f / static_cast<float>(n);
  return step > 0.1f ? 0.1f : step;
}

Game::Game()
    : time(), ran(false), firstUpdate(true), quitting(false), runrc{0}, gameName("UnknownGame"), buildNumber(0),
      buildSP(0) {
  singleton = this;
  for (const char* name : kEngineModules)
    if (Module* m = ModuleRegistrator::Find(name)) m->ForceLink();
}

Game::~Game() {
  // A newer Game may have taken the singleton over, and it must stay registered when an older one
  // goes.
  if (singleton == this) singleton = nullptr;
}

StartupConfig* Game::LoadDefaultStartupConfig() {
  System::LoadDefaultStartupConfig();
  return config;
}

void Game::ReadCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "-server=", 8) == 0) continue;
    if (std::strncmp(arg, "-path=", 6) == 0) SetContentRoot(arg + 6);
  }
}

void Game::Run() {
  ran = true;
  Startup();
  for (;;) {
    TRC::ProcessShutdown();
    TRC::DoForcedDVDCheck();
    if (!Step()) break;
  }
  Shutdown();
}

void Game::Startup() {
  quitting = false;
  Memory::CreateThreadStack(static_cast<int>(config->mem.system.threadStack),
                            static_cast<int>(config->mem.system.debugThreadStack));
  ModuleManager::Create();
  ModuleManager::ThreadStart();
  ModuleManager::Startup();
  Math::RandomTwist::MakeSeed(Globals::updateRandomizer.seed, kRandomSeed);
  Globals::updateFrameNumber = 0;
  Graphics::StartRenderThread();
  // Taken after the modules are up, so that their start-up time does not count towards the first
  // measured frame.
  time = GetBaseTime();
  firstUpdate = true;
}

bool Game::Step() {
  ++Globals::updateFrameNumber;
  Graphics::FrameStepBegin();
  ModuleManager::StepBegin();
  Time previous = time;
  time = GetBaseTime();
  float measured = (time - previous).GetSeconds();
  Globals::dt = stepTimer.Advance(measured);
  if (firstUpdate) {
    firstUpdate = false;
    ModuleManager::FirstUpdate();
  }
  ModuleManager::Update();
  ModuleManager::StepEnd();
  // Checked after Update, so a quit raised there with no references left makes this very step the
  // final one.
  bool final = quitting && runrc.count == 0;
  if (final) ModuleManager::FinalStepEnd();
  Graphics::FrameStepEnd();
  Memory::SwapUpdateFrameBuffers();
  return !final;
}

void Game::Shutdown() {
  // The render thread stops before the modules go; the thread stack, made before them in Startup,
  // goes last.
  Graphics::StopRenderThread();
  ModuleManager::Shutdown();
  ModuleManager::ThreadStop();
  ModuleManager::Destroy();
  Memory::DestroyThreadStack();
}

}  // namespace System

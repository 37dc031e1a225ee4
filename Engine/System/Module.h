// Engine modules: every engine service (and the game layer's host module) is
// a static System::Module that registers itself before main, says in which
// events it takes part in each of four phases, and states ordering relations
// to other modules. System::ModuleManager::Create orders them once per event
// and phase; the dispatchers then call every enabled module in that order.
//
//   class FooModule : public System::Module {
//    public:
//     FooModule() {
//       events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Update);
//       events.stage[1] = EventBit(EventType::Startup);
//     }
//     const System::RelativePriority* GetPriority(int& count) const override {
//       static System::RelativePriority rel[] = {
//           {System::PRIORITY_AFTER, System::ModuleRegistrator::Find("Time"), EventBit(EventType::Startup)}};
//       count = 1;
//       return rel;
//     }
//     void Startup(int phase) override;
//     void Update(int phase) override;
//   };
//   FooModule gFooModule;
//   System::ModuleRegistrator gFooModuleReg(&gFooModule, "FooModule");
#pragma once

#include "Platform/Types.h"

namespace System {

class Module;

enum PriorityOrder {
  PRIORITY_BEFORE = 0,  // this module runs before the associate
  PRIORITY_AFTER = 1,   // this module runs after the associate
};

// One ordering relation of a module, for the events of a mask. A relation
// counts only between modules that take part in the event in the same phase;
// one to a module that is not registered (or null) is ignored.
struct RelativePriority {
  PriorityOrder order;
  Module* associate;
  u32 events;
};

class Module {
 public:
  enum class EventType : int {
    Startup = 0,
    Shutdown = 1,
    StepBegin = 2,
    StepEnd = 3,
    FinalStepEnd = 4,
    FirstUpdate = 5,
    Update = 6,
    RenderStartup = 7,
    RenderShutdown = 8,
    RenderFrameBegin = 9,
    RenderFrameEnd = 10,
    ThreadStart = 11,
    ThreadStop = 12,
    SwapUpdate = 13,
    SwapRender = 14,
  };
  static constexpr int kEventCount = 15;
  static constexpr int kPhaseCount = 4;
  static constexpr int kBindingCount = kEventCount * kPhaseCount;  // binding = event * 4 + phase

  static constexpr u32 EventBit(EventType e) { return 1u << static_cast<int>(e); }
  static constexpr int BindingIndex(EventType e, int phase) { return static_cast<int>(e) * kPhaseCount + phase; }
  // "Startup", "Shutdown", ...
  static const char* EventName(EventType e);

  // One event mask per phase: bit e of stage[p] = takes part in event e in phase p.
  struct EventSet {
    u32 stage[kPhaseCount];
  };

  Module();
  virtual ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Does nothing; the game object calls it on the engine modules so that
  // their objects are referenced from the program.
  virtual void ForceLink() {}
  // The module's ordering relations and their number (none by default).
  virtual const RelativePriority* GetPriority(int& count) const;

  // Event handlers, in event order; each receives the phase it runs in.
  virtual void Startup(int phase);
  virtual void Shutdown(int phase);
  virtual void StepBegin(int phase);
  virtual void StepEnd(int phase);
  virtual void FinalStepEnd(int phase);
  virtual void FirstUpdate(int phase);
  virtual void Update(int phase);
  virtual void RenderStartup(int phase);
  virtual void RenderShutdown(int phase);
  virtual void RenderFrameBegin(int phase);
  virtual void RenderFrameEnd(int phase);
  virtual void ThreadStart(int phase);
  virtual void ThreadStop(int phase);
  virtual void SwapUpdate(int phase);
  virtual void SwapRender(int phase);

  const char* GetName() const { return name; }
  bool IsEnabled() const { return enabled; }
  // A module that is not enabled keeps its place in every order and is
  // skipped by every dispatch.
  void Enable() { enabled = true; }
  void Disable() { enabled = false; }
  // The module's position in the order of an event's phase, -1 if it takes no part.
  int GetBindingIndex(EventType e, int phase) const { return eventBindingIndices[BindingIndex(e, phase)]; }

  const char* name;  // registration name; null until registered
  EventSet events;
  s32 contextFlags;
  s16 eventBindingIndices[kBindingCount];
  bool enabled;
};

// The static registration record beside each registered module. The list
// holds every registration, newest first.
class ModuleRegistrator {
 public:
  ModuleRegistrator(Module* module, const char* name);
  ModuleRegistrator(const ModuleRegistrator&) = delete;
  ModuleRegistrator& operator=(const ModuleRegistrator&) = delete;

  // The registered module of that name, null if none (for relations).
  static Module* Find(const char* name);

  Module* mod;
  ModuleRegistrator* next;

  static ModuleRegistrator* head;
  static int size;
};

// Orders the registered modules per event and phase and raises events.
class ModuleManager {
 public:
  // Builds the 60 orders from the registrations. Working memory comes from
  // the calling thread's scratch stack. Relations that form a cycle are
  // reported with the modules' names and stop the program. Modules of equal
  // rank run in registration order.
  static void Create();
  // Frees the orders; every dispatch then does nothing until the next Create.
  static void Destroy();

  static void Startup();
  static void Shutdown();
  static void StepBegin();
  static void StepEnd();
  static void FinalStepEnd();
  static void FirstUpdate();
  static void Update();
  static void RenderStartup();
  static void RenderShutdown();
  static void RenderFrameBegin();
  static void RenderFrameEnd();
  static void ThreadStart();
  static void ThreadStop();
  static void SwapUpdate();
  static void SwapRender();

  // Runs phases 0 to 3 of an event: the handler of every enabled module of
  // each phase's order.
  static void DispatchEvent(Module::EventType e, void (Module::*handler)(int));

  // The order of one event's phase (read-only; null and 0 when empty).
  static Module* const* GetBinding(Module::EventType e, int phase, int& count);
  // The registered modules, newest registration first.
  static Module* const* GetModules(int& count);
};

}  // namespace System

// Modules declared by tests, and a scope that gives a test its own
// registration list (the program's registrations are put aside meanwhile).
//
//   ModuleListScope scope;
//   scope.Add("A", SU);  scope.Add("B", SU);
//   scope.Get("B").Relate(System::PRIORITY_AFTER, &scope.Get("A"), SU);
//   System::ModuleManager::Create();   ...   scope.Calls()  // "A/Startup/0", ...
#pragma once

#include "Engine/System/Module.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport {

// Every handler call, as "name/Event/phase", with the thread it ran on.
struct CallLog {
  // Guards both vectors, since handlers may run on several threads. Entry i of threads belongs to
  // entry i of calls.
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<OSThread*> threads;
};

class DeclaredModule : public System::Module {
 public:
  DeclaredModule() = default;
  // The four masks are the events the module takes in phases 0 to 3. The log is borrowed and must
  // outlive the module.
  DeclaredModule(CallLog* l, u32 p0, u32 p1, u32 p2, u32 p3) : log(l) {
    events.stage[0] = p0;
    events.stage[1] = p1;
    events.stage[2] = p2;
    events.stage[3] = p3;
  }

  void Relate(System::PriorityOrder order, System::Module* associate, u32 mask) {
    relations.push_back(System::RelativePriority{order, associate, mask});
  }
  // The pointer leads into the relations vector, so a later Relate may leave it dangling.
  const System::RelativePriority* GetPriority(int& count) const override {
    count = static_cast<int>(relations.size());
    return relations.data();
  }

// Each use overrides one handler to record its own name and phase, so the event name is written
// once and cannot differ between the two.
#define DECLARED_MODULE_HANDLER(ev) \
  void ev(int phase) override { Record(EventType::ev, phase); }
  DECLARED_MODULE_HANDLER(Startup)
  DECLARED_MODULE_HANDLER(Shutdown)
  DECLARED_MODULE_HANDLER(StepBegin)
  DECLARED_MODULE_HANDLER(StepEnd)
  DECLARED_MODULE_HANDLER(FinalStepEnd)
  DECLARED_MODULE_HANDLER(FirstUpdate)
  DECLARED_MODULE_HANDLER(Update)
  DECLARED_MODULE_HANDLER(RenderStartup)
  DECLARED_MODULE_HANDLER(RenderShutdown)
  DECLARED_MODULE_HANDLER(RenderFrameBegin)
  DECLARED_MODULE_HANDLER(RenderFrameEnd)
  DECLARED_MODULE_HANDLER(ThreadStart)
  DECLARED_MODULE_HANDLER(ThreadStop)
  DECLARED_MODULE_HANDLER(SwapUpdate)
  DECLARED_MODULE_HANDLER(SwapRender)
#undef DECLARED_MODULE_HANDLER

 private:
  void Record(EventType e, int phase) {
    // A module built by the default constructor has no log and records nothing.
    if (!log) return;
    // One lock over both pushes keeps the call and its thread at the same index.
    std::lock_guard<std::mutex> g(log->lock);
    log->calls.push_back(std::string(GetName()) + "/" + EventName(e) + "/" + std::to_string(phase));
    log->threads.push_back(OSGetCurrentThread());
  }

  CallLog* log = nullptr;
  std::vector<System::RelativePriority> relations;
};

class ModuleListScope {
 public:
  ModuleListScope() : savedHead(System::ModuleRegistrator::head), savedSize(System::ModuleRegistrator::size) {
    // The manager is destroyed on both sides of the swap, so that no module order built from one
    // list lives on under the other.
    System::ModuleManager::Destroy();
    System::ModuleRegistrator::head = nullptr;
    System::ModuleRegistrator::size = 0;
  }
  ~ModuleListScope() {
    System::ModuleManager::Destroy();
    System::ModuleRegistrator::head = savedHead;
    System::ModuleRegistrator::size = savedSize;
  }
  ModuleListScope(const ModuleListScope&) = delete;
  ModuleListScope& operator=(const ModuleListScope&) = delete;

  // Declares and registers a module.
  DeclaredModule& Add(const char* name, u32 p0, u32 p1 = 0, u32 p2 = 0, u32 p3 = 0) {
    // Held by pointer, so the references that Add returns stay good when the vector grows.
    modules.push_back(std::make_unique<DeclaredModule>(&log, p0, p1, p2, p3));
    registrations.push_back(std::make_unique<System::ModuleRegistrator>(modules.back().get(), name));
    return *modules.back();
  }
  // Registers one of the program's own modules in this list.
  void AddExisting(const char* name) {
    // Walks the saved list, because head now leads to the scope's own registrations. The module
    // itself is shared with the program, not copied. A name that is not found adds nothing,
    // without a report.
    for (System::ModuleRegistrator* r = savedHead; r; r = r->next) {
      if (r->mod->GetName() && std::strcmp(r->mod->GetName(), name) == 0) {
        registrations.push_back(std::make_unique<System::ModuleRegistrator>(r->mod, name));
        return;
      }
    }
  }
  DeclaredModule& Get(const char* name) {
    for (auto& m : modules)
      if (std::strcmp(m->GetName(), name) == 0) return *m;
    // An unknown name gets this shared, unregistered module instead of a null. Modules brought in
    // by AddExisting are not searched, so their names end here too.
    static DeclaredModule none;
    return none;
  }

  std::vector<std::string> Calls() {
    // The copy is made under the lock, so the caller can read it while handlers go on recording.
    std::lock_guard<std::mutex> g(log.lock);
    return log.calls;
  }
  std::vector<OSThread*> Threads() {
    std::lock_guard<std::mutex> g(log.lock);
    return log.threads;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> g(log.lock);
    log.calls.clear();
    log.threads.clear();
  }

 private:
  System::ModuleRegistrator* savedHead;
  int savedSize;
  CallLog log;
  // Declared after log, so the modules are destroyed before the log they point to; the
  // registrations, declared last, go before both.
  std::vector<std::unique_ptr<DeclaredModule>> modules;
  std::vector<std::unique_ptr<System::ModuleRegistrator>> registrations;
};

}  // namespace TestSupport

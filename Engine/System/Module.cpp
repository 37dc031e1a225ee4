/*
 * Turns the modules that link themselves into a list during static initialisation into one sorted
 * call order per event and phase, then raises events by walking those orders. Create has to run
 * after the registrations, since it copies the list, asks the modules for their relations and
 * sorts; before that the dispatchers find empty orders. Working records live on the calling
 * thread's scratch stack, while the finished orders stay on the global heap until Destroy. The
 * enabled flag is read at dispatch, so switching a module on or off needs no new Create.
 */
#include "Engine/System/Module.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/Util/Sort.h"
#include "Platform/OS/OS.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace System {

// --- Module ----------------------------------------------------------------------

namespace {
// Indexed by the numeric value of EventType, so a new event must take the same place here as in
// the enum.
const char* const kEventNames[Module::kEventCount] = {
    "Startup",        "Shutdown",         "StepBegin",      "StepEnd",     "FinalStepEnd",
    "FirstUpdate",    "Update",           "RenderStartup",  "RenderShutdown", "RenderFrameBegin",
    "RenderFrameEnd", "ThreadStart",      "ThreadStop",     "SwapUpdate",  "SwapRender",
};
}  // namespace

const char* Module::EventName(EventType e) {
  int i = static_cast<int>(e);
  return (i >= 0 && i < kEventCount) ? kEventNames[i] : "?";
}

// With all event masks zero a module takes part in nothing until a derived constructor sets bits.
// The indices start at -1, the value for "no position", and keep it until Create.
Module::Module() : name(nullptr), events{}, contextFlags(0), enabled(true) {
  for (s16& i : eventBindingIndices) i = -1;
}

Module::~Module() = default;

const RelativePriority* Module::GetPriority(int& count) const {
  count = 0;
  return nullptr;
}

// The default handlers are empty, so a module can set an event's bit without overriding its
// handler and is then called to no effect.
void Module::Startup(int) {}
void Module::Shutdown(int) {}
void Module::StepBegin(int) {}
void Module::StepEnd(int) {}
void Module::FinalStepEnd(int) {}
void Module::FirstUpdate(int) {}
void Module::Update(int) {}
void Module::RenderStartup(int) {}
void Module::RenderShutdown(int) {}
void Module::RenderFrameBegin(int) {}
void Module::RenderFrameEnd(int) {}
void Module::ThreadStart(int) {}
void Module::ThreadStop(int) {}
void Module::SwapUpdate(int) {}
void Module::SwapRender(int) {}

// --- Registration ------------------------------------------------------------------

constinit ModuleRegistrator* ModuleRegistrator::head = nullptr;
// Constant initialisation gives head and size their values before any dynamic initialiser runs.
// Otherwise a registration made earlier from another source file could be wiped out.
constinit int ModuleRegistrator::size = 0;

// The module must be constructed before its registrator, because Module's constructor sets name
// back to null.
ModuleRegistrator::ModuleRegistrator(Module* module, const char* regName) : mod(module), next(head) {
  module->name = regName;
  head = this;
  ++size;
}

// Searches newest first, so of two modules registered under one name the later registration is
// found.
Module* ModuleRegistrator::Find(const char* wanted) {
  for (ModuleRegistrator* r = head; r; r = r->next)
    if (r->mod->name && std::strcmp(r->mod->name, wanted) == 0) return r->mod;
  return nullptr;
}

// --- Manager state -------------------------------------------------------------------

namespace {

struct EventBinding {
  Module** modules;
  s32 count;
};

constinit Module** gModules = nullptr;  // registered modules, newest first
constinit int gModuleCount = 0;
constinit EventBinding gBindings[Module::kBindingCount] = {};

// Working records of Create, on the scratch stack.
struct ModuleReference {
  Module* id;
  s32 index;               // position in gModules
  Module::EventSet events;
  s32 relationIndex;       // position in the current binding's list, -1 if absent
};

struct ModuleRelationNode {
  s32 index;  // a position in the binding's list that must run after this one
  ModuleRelationNode* next;
};

struct ModuleRelationList {
  s32 index;  // a ModuleReference
  ModuleRelationNode* relations;
};

// Rounds a count of 0 up to 1, so that a program without any relations still gets a real array and
// a null result can be treated as lack of room.
template <typename T>
T* Scratch(int count) {
  if (count < 1) count = 1;
  T* p = NewArray<T>(Memory::ThreadStack, eMemMgrTag_System, count);
  if (!p)
    OSPanic(__FILE__, __LINE__, "ModuleManager::Create: no scratch stack room for %d working records of %d bytes", count,
            static_cast<int>(sizeof(T)));
  return p;
}

// Binary search by address; refs must already be sorted by id. Addresses are compared as integers
// because the language leaves the order of unrelated pointers unspecified.
ModuleReference* FindReference(ModuleReference* refs, int n, const Module* m) {
  std::uintptr_t key = reinterpret_cast<std::uintptr_t>(m);
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(refs[mid].id);
    if (at == key) return &refs[mid];
    if (at < key) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

// cycle holds positions in lists, ended by -1. The binding number is split back into event and
// phase: 26 gives 26 / 4 = 6, Update, and 26 % 4 = 2. The first name is repeated at the end to
// show the loop closing.
[[noreturn]] void ReportCycle(int binding, const int* cycle, const ModuleRelationList* lists, const ModuleReference* refs) {
  char text[900];
  int len = std::snprintf(text, sizeof text, "module order of %s, phase %d: the relations form a cycle:",
                          Module::EventName(static_cast<Module::EventType>(binding / Module::kPhaseCount)),
                          binding % Module::kPhaseCount);
  auto nameAt = [&](int pos) {
    const char* n = refs[lists[pos].index].id->name;
    return n ? n : "(unnamed)";
  };
  // snprintf returns the length it wanted, not what it wrote, so len can pass the buffer size; the
  // test on len then ends the output.
  for (int k = 0; cycle[k] != -1 && len < static_cast<int>(sizeof text); ++k)
    len += std::snprintf(text + len, sizeof text - len, "%s\"%s\"", k ? " before " : " ", nameAt(cycle[k]));
  if (cycle[0] != -1 && len < static_cast<int>(sizeof text))
    std::snprintf(text + len, sizeof text - len, " before \"%s\"", nameAt(cycle[0]));
  OSPanic(__FILE__, __LINE__, "%s", text);
}

}  // namespace

// --- Create and Destroy --------------------------------------------------------------

void ModuleManager::Create() {
  // Frees the orders of an earlier Create and leaves every binding empty, which the loop below
  // relies on when it skips a binding without modules.
  Destroy();

  // 1. The registrations, in list order (newest first).
  int n = 0;
  if (ModuleRegistrator::size > 0) {
    gModules = NewArray<Module*>(Memory::GlobalHeap, eMemMgrTag_System, ModuleRegistrator::size);
    for (ModuleRegistrator* r = ModuleRegistrator::head; r && n < ModuleRegistrator::size; r = r->next)
      gModules[n++] = r->mod;
  }
  gModuleCount = n;
  if (n == 0) return;

  Memory::ThreadStackMarkSentry sentry(Memory::ThreadStack);

  // 2. References sorted by address for the associates' look-up.
  ModuleReference* refs = Scratch<ModuleReference>(n);
  // The total over all modules sizes the node and flat arrays once for all bindings; one binding
  // can use at most this many relations.
  int totalRelations = 0;
  for (int i = 0; i < n; ++i) {
    refs[i] = ModuleReference{gModules[i], i, gModules[i]->events, -1};
    int count = 0;
    gModules[i]->GetPriority(count);
    if (count > 0) totalRelations += count;
  }
  Util::QuickSortPointer(refs, n, static_cast<int>(sizeof(ModuleReference)), static_cast<int>(offsetof(ModuleReference, id)));

  // Registration order (oldest first) -> reference.
  int* byRegistration = Scratch<int>(n);
  // Sorting by address lost the registration order, but index still holds the place in gModules.
  // With n = 3 the oldest module has index 2 and lands in byRegistration[0].
  for (int r = 0; r < n; ++r) byRegistration[n - 1 - refs[r].index] = r;

  ModuleRelationList* lists = Scratch<ModuleRelationList>(n);
  ModuleRelationNode* nodes = Scratch<ModuleRelationNode>(totalRelations);
  // Room for one entry per relation plus one -1 terminator for each module's list.
  int* flat = Scratch<int>(n + totalRelations);
  const int** after = Scratch<const int*>(n);
  int* order = Scratch<int>(n);
  int* cycle = Scratch<int>(n + 1);

  for (int j = 0; j < Module::kBindingCount; ++j) {
    const int phase = j % Module::kPhaseCount;
    const u32 bit = 1u << (j / Module::kPhaseCount);

    // The modules of this event's phase, in registration order.
    int m = 0;
    // Going through the modules oldest first gives the sort its input in registration order, the
    // order wanted between modules of equal rank.
    for (int r = 0; r < n; ++r) {
      ModuleReference& ref = refs[byRegistration[r]];
      if (ref.events.stage[phase] & bit) {
        ref.relationIndex = m;
        lists[m++] = ModuleRelationList{byRegistration[r], nullptr};
      } else {
        // Clears the position left by the previous binding, which would otherwise make an absent
        // module look present.
        ref.relationIndex = -1;
      }
    }
    if (m == 0) continue;

    // Successor lists from the relations between modules of this list.
    int used = 0;
    for (int q = 0; q < m; ++q) {
      const ModuleReference& self = refs[lists[q].index];
      int count = 0;
      const RelativePriority* rel = self.id->GetPriority(count);
      for (int k = 0; rel && k < count; ++k) {
        if (!(rel[k].events & bit)) continue;
        const ModuleReference* assoc = rel[k].associate ? FindReference(refs, n, rel[k].associate) : nullptr;
        // The associate is unregistered or takes no part in this event and phase, so there is
        // nothing to order against.
        if (!assoc || assoc->relationIndex < 0) continue;
        // GetPriority is called again for each binding and must not return more relations than it
        // did when the arrays were sized.
        if (used == totalRelations)
          OSPanic(__FILE__, __LINE__, "ModuleManager::Create: module \"%s\" reported more relations than at first",
                  self.id->name ? self.id->name : "(unnamed)");
        // Both kinds of relation become one edge, "from runs before to". If the module at 2 asks
        // to run after the one at 0, the edge goes from 0 to 2. A pair that states the same order
        // from both sides just adds the edge twice.
        int from = rel[k].order == PRIORITY_BEFORE ? q : assoc->relationIndex;
        int to = rel[k].order == PRIORITY_BEFORE ? assoc->relationIndex : q;
        nodes[used] = ModuleRelationNode{to, lists[from].relations};
        lists[from].relations = &nodes[used++];
      }
    }

    int pos = 0;
    for (int q = 0; q < m; ++q) {
      if (!lists[q].relations) {
        after[q] = nullptr;
        continue;
      }
      // Flattens the linked successors into a run ended by -1. If position 0 must precede 1 and 2,
      // added in that order, the run reads 2, 1, -1, since nodes are pushed at the front.
      after[q] = flat + pos;
      for (ModuleRelationNode* node = lists[q].relations; node; node = node->next) flat[pos++] = node->index;
      flat[pos++] = -1;
    }

    if (!Util::RelativeSort(order, m, after, cycle)) ReportCycle(j, cycle, lists, refs);

    EventBinding& b = gBindings[j];
    b.modules = NewArray<Module*>(Memory::GlobalHeap, eMemMgrTag_System, m);
    b.count = m;
    // order holds positions in lists, which lead to a reference and from there to the module.
    for (int q = 0; q < m; ++q) b.modules[q] = refs[lists[order[q]].index].id;
  }

  // Each module's position in every order.
  for (int i = 0; i < n; ++i)
    for (s16& idx : gModules[i]->eventBindingIndices) idx = -1;
  // The reverse of gBindings, for GetBindingIndex. Positions are stored as s16, which limits how
  // many modules one order can hold.
  for (int j = 0; j < Module::kBindingCount; ++j)
    for (int q = 0; q < gBindings[j].count; ++q) gBindings[j].modules[q]->eventBindingIndices[j] = static_cast<s16>(q);
}

// Also valid before the first Create, when the arrays are null with count 0. The modules
// themselves are not deleted, and their stored positions stay until the next Create resets them.
void ModuleManager::Destroy() {
  for (EventBinding& b : gBindings) {
    DeleteArray(Memory::GlobalHeap, b.modules, b.count);
    b = EventBinding{nullptr, 0};
  }
  DeleteArray(Memory::GlobalHeap, gModules, gModuleCount);
  gModules = nullptr;
  gModuleCount = 0;
}

// The range of e and phase is not checked. The returned array belongs to the manager and is gone
// after the next Create or Destroy.
Module* const* ModuleManager::GetBinding(Module::EventType e, int phase, int& count) {
  const EventBinding& b = gBindings[Module::BindingIndex(e, phase)];
  count = b.count;
  return b.modules;
}

Module* const* ModuleManager::GetModules(int& count) {
  count = gModuleCount;
  return gModules;
}

// --- Dispatch --------------------------------------------------------------------------

void ModuleManager::DispatchEvent(Module::EventType e, void (Module::*handler)(int)) {
  for (int phase = 0; phase < Module::kPhaseCount; ++phase) {
    const EventBinding& b = gBindings[Module::BindingIndex(e, phase)];
    for (int i = 0; i < b.count; ++i) {
      Module* m = b.modules[i];
      if (m->enabled) (m->*handler)(phase);
    }
  }
}

using ET = Module::EventType;
// Each wrapper names its event twice: the EventType picks the order and the member pointer picks
// the handler, so the two must agree.
void ModuleManager::Startup() { DispatchEvent(ET::Startup, &Module::Startup); }
void ModuleManager::Shutdown() { DispatchEvent(ET::Shutdown, &Module::Shutdown); }
void ModuleManager::StepBegin() { DispatchEvent(ET::StepBegin, &Module::StepBegin); }
void ModuleManager::StepEnd() { DispatchEvent(ET::StepEnd, &Module::StepEnd); }
void ModuleManager::FinalStepEnd() { DispatchEvent(ET::FinalStepEnd, &Module::FinalStepEnd); }
void ModuleManager::FirstUpdate() { DispatchEvent(ET::FirstUpdate, &Module::FirstUpdate); }
void ModuleManager::Update() { DispatchEvent(ET::Update, &Module::Update); }
void ModuleManager::RenderStartup() { DispatchEvent(ET::RenderStartup, &Module::RenderStartup); }
void ModuleManager::RenderShutdown() { DispatchEvent(ET::RenderShutdown, &Module::RenderShutdown); }
void ModuleManager::RenderFrameBegin() { DispatchEvent(ET::RenderFrameBegin, &Module::RenderFrameBegin); }
void ModuleManager::RenderFrameEnd() { DispatchEvent(ET::RenderFrameEnd, &Module::RenderFrameEnd); }
void ModuleManager::ThreadStart() { DispatchEvent(ET::ThreadStart, &Module::ThreadStart); }
void ModuleManager::ThreadStop() { DispatchEvent(ET::ThreadStop, &Module::ThreadStop); }
void ModuleManager::SwapUpdate() { DispatchEvent(ET::SwapUpdate, &Module::SwapUpdate); }
void ModuleManager::SwapRender() { DispatchEvent(ET::SwapRender, &Module::SwapRender); }

}  // namespace System

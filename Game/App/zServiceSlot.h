// One registered implementation of a service interface, or the interface's
// own defaults while none is. Z_SERVICE_SLOT defines an area's accessor and
// registration over one:
//
//   Z_SERVICE_SLOT(zFitnessServices, Fitness)  // zServices::Fitness(), zServices::Register(zFitnessServices*)
//   zServices::Register(&myFitness);           // refused, with a report, while another object holds it
//   zServices::Fitness().BuildPlayerDatabases();
//   zServices::Unregister(&myFitness);         // the defaults back; only its holder gives a slot back
//
// When to have a slot at all: a hook stands for a Part not yet built or for
// a boundary between layers (a lower layer reaching the game, the game
// reaching the fitness layer above it), or is a stand-in tests replace. When
// the Part lands, its callers call it directly and the hook goes. An
// interface that must stay is declared by the one area that answers it,
// holds only that area's questions, and is registered by that area alone: a
// slot never takes a second holder silently.
//
// Register(nullptr) puts the defaults back whoever holds the slot; it is the
// tests' reset between cases, never the program's.
#pragma once

#include "Platform/OS/OS.h"

template <typename T>
class zServiceSlot {
 public:
  T& Get() { return current_ ? *current_ : fallback_; }
  T* Holder() const { return current_; }

  // The slot taken by services (null: the defaults back). While another
  // object holds it, the registration is reported and the first holder kept;
  // false then.
  bool Set(T* services, const char* name) {
    if (services && current_ && current_ != services) {
      OSReport("zServices: %s is already held by another object; the second registration is refused\n", name);
      return false;
    }
    current_ = services;
    return true;
  }
  // The defaults back, when holder is the one holding the slot; anything
  // else is reported and changes nothing (false).
  bool Release(T* holder, const char* name) {
    if (!holder || holder != current_) {
      OSReport("zServices: %s is not held by the object giving it back; nothing changes\n", name);
      return false;
    }
    current_ = nullptr;
    return true;
  }

 private:
  T fallback_;
  T* current_ = nullptr;
};

#define Z_SERVICE_SLOT(Type, Accessor)                                      \
  namespace zServices {                                                     \
  namespace {                                                               \
  zServiceSlot<Type> g##Accessor;                                           \
  }                                                                         \
  Type& Accessor() { return g##Accessor.Get(); }                            \
  void Register(Type* services) { g##Accessor.Set(services, #Accessor); }   \
  void Unregister(Type* holder) { g##Accessor.Release(holder, #Accessor); } \
  }

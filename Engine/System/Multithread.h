// Engine threading primitives.
//
//   System::CriticalSection cs;  cs.Create();
//   { System::CriticalSection::Sentry lock(cs); ... }   // recursive
#pragma once

#include "Platform/OS/OS.h"

namespace System {

// Recursive lock with a nesting count and the owning thread. A default-built
// lock does nothing until Create; this lets locks that static initialisers
// use be constant-initialised.
class CriticalSection {
 public:
  constexpr CriticalSection() : mutex{}, refcount(0), owner(nullptr) {}
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Create();
  void Enter();
  void Exit();

  bool IsCreated() const { return mutex.initialised != 0; }
  int GetRefCount() const { return refcount; }
  OSThread* GetOwner() const { return owner; }

  class Sentry {
   public:
    explicit Sentry(CriticalSection& cs) : device(cs) { device.Enter(); }
    ~Sentry() { device.Exit(); }
    Sentry(const Sentry&) = delete;
    Sentry& operator=(const Sentry&) = delete;

   private:
    CriticalSection& device;
  };

 private:
  OSMutex mutex;
  int refcount;
  OSThread* owner;
};

}  // namespace System

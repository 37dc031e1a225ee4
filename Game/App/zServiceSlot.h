// One registered implementation of a service interface, or the interface's
// own defaults while none is. Z_SERVICE_SLOT defines an area's accessor and
// registration over one:
//
//   Z_SERVICE_SLOT(zSceneServices, Scenes)   // zServices::Scenes(), zServices::Register(zSceneServices*)
//   zServices::Register(&myScenes);          // null puts the defaults back
//   zServices::Scenes().GameInit(id, path);
#pragma once

template <typename T>
class zServiceSlot {
 public:
  T& Get() { return current_ ? *current_ : fallback_; }
  void Set(T* services) { current_ = services; }

 private:
  T fallback_;
  T* current_ = nullptr;
};

#define Z_SERVICE_SLOT(Type, Accessor)                           \
  namespace zServices {                                          \
  namespace {                                                    \
  zServiceSlot<Type> g##Accessor;                                \
  }                                                              \
  Type& Accessor() { return g##Accessor.Get(); }                 \
  void Register(Type* services) { g##Accessor.Set(services); }   \
  }

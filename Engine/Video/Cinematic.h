// The cinematic registry: cinematic and camera fly-through entities register
// here and the cinematic module advances each of them once per engine update
// with the step time, independently of the game layer.
//
//   class Fly : public World::Entity, public Video::ICinematicElement { ... };
//   Video::AddCinematic(fly);      // at most 128 at once
//   Video::RemoveCinematic(fly);   // the last element takes its place
//
// Main thread only.
#pragma once

#include "Engine/System/Module.h"
#include "Engine/Util/PoolArray.h"

namespace Video {

class ICinematicElement {
 public:
  virtual ~ICinematicElement() = default;
  virtual void CinematicUpdate(float dt) = 0;
};

// Appends the element (null is ignored); false, with a report, when all 128
// places are taken or the module is not running.
bool AddCinematic(ICinematicElement* element);
// Every place that holds the element receives the last element.
void RemoveCinematic(ICinematicElement* element);

class CinematicModule : public System::Module {
 public:
  static constexpr int kCapacity = 128;

  CinematicModule();
  void Startup(int phase) override;
  void Shutdown(int phase) override;
  // Calls every element with the step time, from the first while below the
  // current count.
  void Update(int phase) override;

  Util::PoolArray<ICinematicElement*> elements;

 private:
  ICinematicElement** storage = nullptr;
};

extern CinematicModule cinematicModule;

}  // namespace Video

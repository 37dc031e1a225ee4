// An object world with the engine's cinematic module started, so that
// cinematic and fly-through entities register and can be played.
//
//   class MyTest : public TestSupport::CinematicWorld {};
#pragma once

#include "Engine/Video/Cinematic.h"
#include "tests/Support/ScriptedObjects.h"

namespace TestSupport {

class CinematicWorld : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    Video::cinematicModule.Startup(2);
  }
  void TearDown() override {
    ObjectWorld::TearDown();
    Video::cinematicModule.Shutdown(2);
  }
};

}  // namespace TestSupport

// Trigger volumes for tests: records written with the schema writer from a
// recipe (any of the five kinds' heads), and a scene that holds the objects
// given to it and builds the trigger list from them as the scene's set-up
// does.
//
//   TriggerTest::TriggerRecipe r;
//   r.uid = 0x100;
//   r.Sphere({0, 0, 0}, 2.0f);
//   auto* t = Activate<zTrigger>(Insert(r.uid, TriggerTest::kTriggerHash, TriggerTest::TriggerBlob(r)));
//   TriggerTest::TriggerScene scene;        // globals.sceneCur until Stop()
//   scene.Add(t);
//   scene.Build();                          // zSceneSetupTriggers
#pragma once

#include "Game/Scene/zScene.h"
#include "Game/Scene/zTrigger.h"
#include "tests/Support/ScriptedObjects.h"

#include <memory>
#include <vector>

namespace TriggerTest {

constexpr u32 kTriggerHash = 0xA883D46F;          // "TriggerJQ"
constexpr u32 kTriggerEntHash = 0x3B74646B;       // "TriggerEnt"
constexpr u32 kTriggerOnScreenHash = 0xD07B71EF;  // "TriggerOnScreen"
constexpr u32 kTriggerBSPHash = 0xF64936D9;       // "TriggerBSPVisibility"
constexpr u32 kTriggerPhantomHash = 0x94BF0A61;   // "TriggerPhantom"

struct TriggerRecipe {
  u64 uid = 0;
  u32 typeHash = kTriggerHash;
  u8 shape = eTriggerShape_Sphere;
  // Box: the axes and position; sphere, circle, cylinder: centre and sizes.
  xVec3 right{1, 0, 0}, up{0, 1, 0}, at{0, 0, 1}, pos{0, 0, 0};
  float radius = 1.0f, height = 0.0f;
  u64 bounds = 0;
  bool hasDir = false;
  xVec3 dir{0, 0, 0};  // yaw, pitch, roll
  bool oneShot = false;
  u16 baseFlags = 1;
  u32 team = 0;
  bool kill = false;
  u32 killType = 0;
  std::vector<TestSupport::LinkRecipe> links;

  TriggerRecipe& Sphere(const xVec3& centre, float r) {
    shape = eTriggerShape_Sphere;
    pos = centre;
    radius = r;
    return *this;
  }
  TriggerRecipe& Box(const xVec3& centre, const xVec3& size) {
    shape = eTriggerShape_Box;
    pos = centre;
    right = {size.x, 0, 0};
    up = {0, size.y, 0};
    at = {0, 0, size.z};
    return *this;
  }
};

// The head of any trigger kind.
void WriteTriggerHead(Tools::SchemaWriter& w, Tools::SchemaWriter::Node head, const TriggerRecipe& r);
// A player trigger's record ("TriggerJQ").
std::vector<u8> TriggerBlob(const TriggerRecipe& r);
// A BSP-visibility trigger's record ("TriggerBSPVisibility") naming the BSP;
// the recipe's type is set to that kind.
std::vector<u8> BSPVisibilityBlob(TriggerRecipe r, u64 bsp);
// A script's record ("Script") whose one entry, at time 0, sends event to
// the player that set the script off.
std::vector<u8> ThisPlayerScriptBlob(u64 uid, u32 event);

// Puts objects on a scene's lists and builds the trigger list from them.
class TriggerScene {
 public:
  TriggerScene();
  ~TriggerScene() { Stop(); }
  // The list freed, the objects off the scene's lists, the scene before
  // back; before the objects go.
  void Stop();
  void Add(xBase* object);
  void Build() { zSceneSetupTriggers(); }
  zScene& Scene() { return *scene_; }

 private:
  std::unique_ptr<zScene> scene_;
  zScene* saved_ = nullptr;
  bool stopped_ = false;
  std::vector<xBase*> added_;
};

}  // namespace TriggerTest

#include "tests/Game/JORV/HudTestSupport.h"

#include "tests/Game/JORV/ProgramTestSupport.h"

namespace HudTest {

xEnt* StudioHud::ModelEntity(u64 uid, const char* name, bool visible) {
  const u16 flags = 1;
  World::EntityHandleBase* h =
      movies->Activate(world.AddHashed(uid, TestSupport::ProbeEntity::kTypeHash, TestSupport::ProbeBlob(uid, flags, {})));
  auto* e = dynamic_cast<xEnt*>(h->GetEntity());
  e->jqModel.Create(World::ModelInstanceAsset{}, World::eDontCastShadow);
  e->jqModel.data->SetColorMulAlpha(0.0f);
  visible ? xEntShow(e) : xEntHide(e);
  if (name) Name(name, uid);
  return e;
}

TestSupport::ProbeObject* StudioHud::NamedProbe(const char* name, u64 uid) {
  World::EntityHandleBase* h =
      movies->Activate(world.AddHashed(uid, TestSupport::ProbeObject::kTypeHash, TestSupport::ProbeBlob(uid, 1, {})));
  Name(name, uid);
  return dynamic_cast<TestSupport::ProbeObject*>(h->GetEntity());
}

zExercise* StudioHud::CurrentExercise(u64 uid, int helpBoxReps) {
  ProgramTest::ExerciseRecipe r;
  r.uid = uid;
  r.helpBoxReps = helpBoxReps;
  auto* e = dynamic_cast<zExercise*>(
      movies->Activate(world.AddHashed(uid, ProgramTest::ExerciseHash(), ProgramTest::ExerciseBlob(r)))->GetEntity());
  GetEPM()->currentExercise = e;
  return e;
}

}  // namespace HudTest

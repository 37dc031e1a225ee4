/*
 * Builds the exercise HUD, its Flash movie and prompt records in memory, and reads back what the
 * movie was told. StartFlash comes before the movie is made and StopFlash after the test, because
 * the Scaleform module, the UI manager, the programme manager and the GFx host are shared by all
 * tests in the process. HudOverMovie makes the movie first and then a HUD that names it by id. The
 * StudioHud methods place entities and the current exercise in that fixture's own world.
 */
#include "tests/Game/JORV/HudTestSupport.h"

#include "tests/Game/JORV/ProgramTestSupport.h"

namespace HudTest {

std::vector<u8> PromptBlob(u64 uid, const PromptRecipe& r) {
  Tools::SchemaWriter w(Vuva::kzKWOBGestureHUDAssetRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, xStrHash("KWOBGestureHUD"), eBaseFlag_Enabled);
  auto loc = root.Embed("HUDLocation");
  loc.Set("type", r.location);
  for (u32 i = 0; i < 6; ++i) loc.Set("v", r.loc[i], i);
  root.Set("FadeInTime", r.fadeIn).Set("FadeInDelay", r.fadeInDelay).Set("FadeOutTime", r.fadeOut);
  for (u32 i = 0; i < 3; ++i) root.Set("ScaleModifier", 1.0, i);
  auto timer = root.Embed("HasHUDTimer");
  timer.Set("type", r.holdTimer ? 1 : 0);
  auto params = timer.Embed("TimerParams");
  // The order has to match r.timer: entries 0 to 4 are the tutorial layout and 5 to 9 the exercise
  // layout, each ending with its scale.
  const char* names[] = {"TimerLocXTutorial",     "TimerLocYTutorial",  "TimerLocXTutorialWide", "TimerLocYTutorialWide",
                         "TimerScaleTutorial",    "TimerLocXExercise",  "TimerLocYExercise",     "TimerLocXExerciseWide",
                         "TimerLocYExerciseWide", "TimerScaleExercise"};
  for (int i = 0; i < 10; ++i) params.Set(names[i], r.timer[i]);
  params.Set("IsVertical", r.vertical ? 1 : 0);
  root.PointText("TextPrompt", "");
  return w.Finish();
}

void StartFlash() {
  Platform::GFx::Reset();
  Scaleform::ScaleformModule* flash = Scaleform::scaleformModule;
  // The module is global and may still carry an earlier test's state, so it is put back to stopped
  // and first frame before Startup.
  flash->curState = Scaleform::eState_Stopped;
  flash->firstFrame = true;
  flash->Startup(2);
  zUIMgrResetForTests();
  zUIResetStatics();
  ResetEPM();
}

void StopFlash() {
  zUIMgrResetForTests();
  ResetEPM();
  Scaleform::Coordinator::Destroy();
  // The module keeps its own pointer to the coordinator, which would otherwise go stale after
  // Destroy.
  Scaleform::scaleformModule->coordinator = nullptr;
  Platform::GFx::Reset();
}

zScaleform* HudMovie(TestSupport::ObjectRig& rig) {
  // The blob goes in first because the movie's record refers to it by id.
  rig.ActivateHandle(rig.Insert(kBlob, Tools::TypeHash("ScaleformBlob"), MovieTest::MovieBlobBytes("hud.gfx")));
  auto* movie = rig.Activate<zScaleform>(
      rig.Insert(kMovie, MovieTest::kMovieHash, MovieTest::MovieAssetBytes(kMovie, MovieTest::Recipe(kBlob))));
  if (!movie) return nullptr;
  movie->DoSetup();
  Scaleform::Coordinator::GetCoord()->LoadTextures();
  Scaleform::scaleformModule->Update(3);
  Scaleform::scaleformModule->SwapUpdate(2);
  return movie;
}

zHudJORV* HudOverMovie(TestSupport::ObjectRig& rig) {
  // Null here means the movie could not be made, and no HUD is inserted.
  if (!HudMovie(rig)) return nullptr;
  Tools::SchemaWriter w(Vuva::kHudKWOBRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kHud, xStrHash("HudKWOB"), eBaseFlag_Enabled);
  root.SetU64("scaleformHud", kMovie);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return rig.Activate<zHudJORV>(rig.Insert(kHud, xStrHash("HudKWOB"), w.Finish()));
}

Strings MovieCalls(const char* file) {
  // Reading the calls also moves the module on by three updates, so this is not a passive look at
  // the log.
  for (int i = 0; i < 3; ++i) Scaleform::scaleformModule->Update(3);
  Strings out;
  // A file without a log gives an empty list, the same as a movie that received no calls.
  if (const Platform::GFx::ViewLog* log = Platform::GFx::FindViewLog(file, 1))
    for (const Platform::GFx::ViewCall& c : log->calls)
      if (c.id == Platform::GFx::ViewCallId::Invoke) {
        // One string per call, the path and then its values: SetTimerValue with 12 and 34 becomes
        // "SetTimerValue 12 34".
        std::string s = c.path;
        for (const Platform::GFx::Value& v : c.values) s += " " + v.ToString();
        std::erase(s, '"');  // texts unquoted
        out.push_back(s);
      }
  return out;
}

xEnt* StudioHud::ModelEntity(u64 uid, const char* name, bool visible) {
  const u16 flags = 1;
  World::EntityHandleBase* h =
      movies->Activate(world.AddHashed(uid, TestSupport::ProbeEntity::kTypeHash, TestSupport::ProbeBlob(uid, flags, {})));
  auto* e = dynamic_cast<xEnt*>(h->GetEntity());
  e->jqModel.Create(World::ModelInstanceAsset{}, World::eDontCastShadow);
  // Alpha starts at zero even for a visible entity, so being shown and being opaque are separate
  // states here.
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
  // Only the pointer is set; the manager's exercise state and started flag stay as they were, and
  // the exercise is not Reset.
  GetEPM()->currentExercise = e;
  return e;
}

}  // namespace HudTest

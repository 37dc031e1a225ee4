/*
 * Lets a test describe gestures as recipes, turn them into live game objects and step them frame
 * by frame against scripted pads. A recipe function returns a gesture type with a lambda that
 * writes its fields later, when GestureWorld::QuickGesture has a record open. The GestureWorld
 * builders write a record and insert it into objects; most then activate it, and those whose
 * objects need stepping add them to a list that SceneUpdate walks. GestureServices keeps the calls
 * it receives as text for the test to compare. SetUp has to run before any builder, and TearDown
 * undoes the global registrations.
 */
#include "tests/Support/GestureTestSupport.h"

#include "Core/x/xCounter.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Core/x/xstransvc.h"

#include <cmath>
#include <cstdio>

namespace GameTest {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr u32 kCounterHash = 0xC72962FC;       // xStrHash("Counter")
constexpr u64 kHudUID = 0x5A0;                 // the scene's HUD
constexpr u32 kUIDReferenceHash = 0x62671137;  // xStrHash("UIDReference")

// Direction is an array field; the last argument of Set picks the element, 0 to 2 for x, y and z.
void WriteSwing(Tools::SchemaWriter::Node n, xVec3 dir, float tol, Vuva::eSwingType type, bool rotate) {
  n.Set("Direction", dir.x, 0).Set("Direction", dir.y, 1).Set("Direction", dir.z, 2);
  n.Set("Type", type).Set("Tolerance", tol).Set("RotateNunchuk", rotate ? 1 : 0);
}

// Writes a list in the order given. An empty recipe list still points Commands at an array of zero
// entries.
void WriteCommands(Tools::SchemaWriter::Node list, const std::vector<CmdRecipe>& cmds) {
  auto nodes = list.Point("Commands", static_cast<u32>(cmds.size()));
  for (std::size_t i = 0; i < cmds.size(); ++i) {
    nodes[i].Set("delay", cmds[i].delay).Set("type", cmds[i].type);
    if (!cmds[i].params.empty()) {
      // The params field is written whole, as 48 bytes. Shorter params are padded with zeros, so 5
      // bytes are followed by 43 zeros; a recipe must not give more than 48. Empty params leave
      // the field unwritten.
      std::vector<u8> bytes(48, 0);
      std::copy(cmds[i].params.begin(), cmds[i].params.end(), bytes.begin());
      nodes[i].SetBytes("params", bytes.data(), 48);
    }
  }
}

}  // namespace

// Turns a unit vector in the y-z plane: 0 degrees gives (0, 0, -1), 90 gives (0, 1, 0) and -90
// gives (0, -1, 0).
void ScriptedInput::SetAngle(Vuva::ePad pad, float degrees) {
  tilt[pad] = {0.0f, std::sin(degrees * kDegToRad), -std::cos(degrees * kDegToRad)};
}

// Turns a unit vector in the x-y plane: 0 degrees gives (0, -1, 0), the same pose as
// SetAngle(-90), and 90 gives (-1, 0, 0). Both setters replace the pad's whole vector, so the
// later call wins and the two do not combine.
void ScriptedInput::SetRoll(Vuva::ePad pad, float degrees) {
  tilt[pad] = {-std::sin(degrees * kDegToRad), -std::cos(degrees * kDegToRad), 0.0f};
}

// Gives entries such as "hide 0x900". The # flag adds the 0x, except for an id of zero, which
// prints as plain 0. The prompt is read for its id, so it must not be null.
void GestureServices::Log(const char* what, const xBase* prompt) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %#llx", what, static_cast<unsigned long long>(prompt->id));
  prompts.emplace_back(text);
}

// Uses %g, which drops trailing zeros: 1.5 and 0.25 on prompt 0x900 read "0x900 1.5 0.25".
void GestureServices::PromptSetOrientationHold(xBase* prompt, int, float remaining, float percent) {
  char text[64];
  std::snprintf(text, sizeof text, "%#llx %g %g", static_cast<unsigned long long>(prompt->id), remaining, percent);
  holds.emplace_back(text);
}

// Makes two entries, one in prompts and one in hideColours, so a test of the order of prompts need
// not mention colours. Green wins when both flags are set.
void GestureServices::PromptHide(xBase* prompt, int, bool turnGreen, bool turnRed) {
  Log("hide", prompt);
  char text[64];
  std::snprintf(text, sizeof text, "%s %#llx", turnGreen ? "green" : turnRed ? "red" : "plain",
                static_cast<unsigned long long>(prompt->id));
  hideColours.emplace_back(text);
}

// Appends only the flags that are set: player 0 with both gives "done 0 skip fail", with neither
// "done 0".
void GestureServices::ExerciseDone(int player, bool skipSummary, bool forceFailure) {
  exercise.push_back("done " + std::to_string(player) + (skipSummary ? " skip" : "") + (forceFailure ? " fail" : ""));
}

void GestureServices::IncrementRepCounter(int player) { exercise.push_back("rep " + std::to_string(player)); }

void GestureServices::AwardAccomplishmentEvent(int index) { exercise.push_back("award " + std::to_string(index)); }

// Only the index and the value reach the text; the two unnamed arguments are dropped, so a test
// cannot tell calls apart by them.
void GestureServices::SetAccomplishmentProgress(int index, int value, bool, int) {
  exercise.push_back("progress " + std::to_string(index) + " " + std::to_string(value));
}

// The lambda captures by value because it runs after this function has returned. It is handed the
// record's root and embeds its own member of u, which keeps the type and the member written in
// step.
GestureRecipe Swing(xVec3 dir, float tol, Vuva::eSwingType type, bool rotate) {
  return {Vuva::eGestureType_SWING,
          [=](Tools::SchemaWriter::Node u) { WriteSwing(u.Embed("u.swing"), dir, tol, type, rotate); }};
}

// Both swings share the tolerance and are of the normal type without nunchuk rotation; a test that
// needs other settings has to write its own recipe.
GestureRecipe DoubleSwing(xVec3 dir1, xVec3 dir2, float tol) {
  return {Vuva::eGestureType_DOUBLESWING, [=](Tools::SchemaWriter::Node u) {
            auto d = u.Embed("u.doubleSwing");
            WriteSwing(d.Embed("Swing1"), dir1, tol, Vuva::eSwingType_NORMAL, false);
            WriteSwing(d.Embed("Swing2"), dir2, tol, Vuva::eSwingType_NORMAL, false);
          }};
}

GestureRecipe Orientation(float start, float end, float hold, bool settle) {
  return {Vuva::eGestureType_ORIENTATION, [=](Tools::SchemaWriter::Node u) {
            u.Embed("u.orientation")
                .Set("GoalStart", start)
                .Set("GoalEnd", end)
                .Set("HoldTime", hold)
                .Set("WaitForSettle", settle ? 1 : 0);
          }};
}

GestureRecipe DoubleOrientation(float start1, float end1, float start2, float end2, float hold) {
  return {Vuva::eGestureType_DOUBLEORIENTATION, [=](Tools::SchemaWriter::Node u) {
            u.Embed("u.doubleOrientation")
                .Set("GoalStart1", start1)
                .Set("GoalEnd1", end1)
                .Set("GoalStart2", start2)
                .Set("GoalEnd2", end2)
                .Set("HoldTime", hold);
          }};
}

// The rule goes into ConditionalType here, while OrientationRoll puts the same enum into RollType.
GestureRecipe OrientationRelative(float offset, Vuva::eRollType rule, float hold) {
  return {Vuva::eGestureType_ORIENTATIONRELATIVE, [=](Tools::SchemaWriter::Node u) {
            u.Embed("u.orientationRelative").Set("AngleOffset", offset).Set("ConditionalType", rule).Set("HoldTime", hold);
          }};
}

GestureRecipe OrientationRoll(float offset, Vuva::eRollType rule, float hold) {
  return {Vuva::eGestureType_ORIENTATIONROLL, [=](Tools::SchemaWriter::Node u) {
            u.Embed("u.orientationRoll").Set("RollAngleOffset", offset).Set("RollType", rule).Set("HoldTime", hold);
          }};
}

GestureRecipe Timer(float delay) {
  return {Vuva::eGestureType_TIMER, [=](Tools::SchemaWriter::Node u) { u.Embed("u.timer").Set("Delay", delay); }};
}

GestureRecipe Balance(float frontMin, float frontMax, float rightMin, float rightMax, u32 holdSamples) {
  return {Vuva::eGestureType_BALANCE, [=](Tools::SchemaWriter::Node u) {
            u.Embed("u.balance")
                .Set("FrontMin", frontMin)
                .Set("FrontMax", frontMax)
                .Set("RightMin", rightMin)
                .Set("RightMax", rightMax)
                .Set("HoldSamples", holdSamples);
          }};
}

// The value comes first and the restart flag follows as one byte; WriteCommands pads the rest of
// the field.
std::vector<u8> PauseParams(u32 value, bool restart) {
  return TestSupport::RecordBytes().U32(value).U8(restart ? 1 : 0);
}

void GestureWorld::SetUp() {
  PlayerInputTest::SetUp();
  // Comes before the builders, since each of them inserts into objects.
  objects.Start();
  scenePlayers.emplace();
  scenePlayers->Add(services.body, -1, &input);  // no viewport of its own
  // One services object serves both interfaces; the cast picks which of them is registered, so
  // both calls are needed.
  zServices::Register(static_cast<zFitnessServices*>(&services));
  zServices::Register(static_cast<zFitnessFrameServices*>(&services));
  // Clears what an earlier test left in the recognizer, which outlives the fixture, before the
  // scene starts.
  recognizer()->ResetForTests();
  recognizer()->SceneInit();
  zGesturePiece::SceneInit();
  SetHud(true);
}

void GestureWorld::TearDown() {
  // The references' table of contents is the fixture's own.
  g_xstdata.loadlock &= ~(1u << (st_STRAN_DATA::kSlots - 1));
  // The slot's lists point into references and referenceType, members of this fixture. Slot and
  // lock bit are cleared together so that the global table keeps no pointer to them once the
  // fixture is gone.
  g_xstdata.qebscn[st_STRAN_DATA::kSlots - 1] = st_STRAN_SCENE{};
  xSTReset();
  zGesturePiece::SceneExit();
  recognizer()->ResetForTests();
  scenePlayers.reset();
  // The HUD may hold the address of hudMovie, so it goes before that member is cleared below.
  hud.reset();
  zServices::Register(static_cast<zFitnessServices*>(nullptr));
  zServices::Register(static_cast<zFitnessFrameServices*>(nullptr));
  objects.Stop();
  hudMovie = nullptr;
  PlayerInputTest::TearDown();
}

// Switching on a HUD that exists changes nothing and keeps its state; only off and on again makes
// a new one.
void GestureWorld::SetHud(bool on) {
  if (!on) {
    hud.reset();
    return;
  }
  if (hud) return;
  hud.emplace(nullptr, kHudUID);
  if (hudMovie) {
    hud->mNumPlayers = 1;
    // The HUD gets the address of the member as an array of one player, not a copy, so hudMovie
    // has to outlive it. Without a movie the player fields stay as the constructor left them.
    hud->mPlayers = &hudMovie;
  }
}

// Rebuilds a HUD that is on, because SetHud gives the movie only to a new one. With the HUD off
// the movie is just kept, and the next SetHud(true) picks it up.
void GestureWorld::GiveHudMovie(zScaleform* movie) {
  hudMovie = movie;
  const bool on = hud.has_value();
  hud.reset();
  SetHud(on);
}

void GestureWorld::SetPlayerCount(int count) {
  scenePlayers->container.empty();
  // The body is pushed once whatever the count: 3 adds it a single time, while 0 or less adds
  // nothing.
  if (count > 0) scenePlayers->container.PushBack(&services.body);
}

// The type and the fields come from the same recipe, so they agree. The object joins no update
// list; pieces refer to it by uid.
zQuickGesture* GestureWorld::QuickGesture(u64 uid, const GestureRecipe& recipe) {
  Tools::SchemaWriter w(Vuva::kQuickGestureRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, kQuickGestureHash, eBaseFlag_Enabled);
  root.Set("type", recipe.type);
  recipe.write(root);
  return objects.Activate<zQuickGesture>(objects.Insert(uid, kQuickGestureHash, w.Finish()));
}

zGesturePiece* GestureWorld::Piece(u64 uid, const std::vector<EntryRecipe>& entries) {
  Tools::SchemaWriter w(Vuva::kGesturePieceRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, kGesturePieceHash, eBaseFlag_Enabled);
  auto nodes = root.Point("ForWii", static_cast<u32>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    nodes[i].SetU64("quickGesture", entries[i].quickGesture).Set("controllerSlot", entries[i].slot);
    nodes[i].Set("mirrored", entries[i].mirrored ? 1 : 0).Set("condition", entries[i].condition);
  }
  auto* piece = objects.Activate<zGesturePiece>(objects.Insert(uid, kGesturePieceHash, w.Finish()));
  piece->Setup();
  // SceneUpdate updates the pieces in the order they were built, and edges lists their presses in
  // that order.
  pieces.push_back(piece);
  return piece;
}

// A group is only inserted, not activated, and gets no base. The result points into the inserted
// asset's own blob, so it must not be used after objects has let that asset go.
const Vuva::GesturePieceGroup* GestureWorld::Group(u64 uid, const std::vector<u64>& members, float swingMain,
                                                   float swingExtended) {
  Tools::SchemaWriter w(Vuva::kGesturePieceGroupRecord);
  auto root = w.Root();
  root.Set("SwingSpeedMinMain", swingMain).Set("SwingSpeedMinExtended", swingExtended);
  auto nodes = root.Point("GesturePieces", static_cast<u32>(members.size()));
  for (std::size_t i = 0; i < members.size(); ++i) nodes[i].SetU64("object", members[i]);
  return static_cast<const Vuva::GesturePieceGroup*>(objects.Insert(uid, kGesturePieceGroupHash, w.Finish())->BlobData());
}

zGestureRate* GestureWorld::Rate(u64 uid, const RateRecipe& recipe) {
  Tools::SchemaWriter w(Vuva::kGestureRateRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, kGestureRateHash, eBaseFlag_Enabled);
  root.Set("GestureIgnoreTime", recipe.ignoreTime).SetU64("ReturnGesture", recipe.returnGesture);
  root.Set("ReturnToIdleInterruptable", recipe.interrupt).Set("RateType", recipe.mode);
  root.Set("GoodEnoughGestureEnabled", recipe.goodEnough ? 1 : 0).Set("GoodEnoughNumGesturesReq", recipe.goodEnoughRequired);
  root.Set("FailureTime", recipe.failureTime).Set("FailureRestart", recipe.failureRestart ? 1 : 0);
  const u32 n = static_cast<u32>(recipe.entries.size());
  // The mode decides which member of u is written; a mode other than sequential takes the second
  // branch. That branch does not use startOnAny, nor an entry's subChainStart, prompt,
  // quickOrientationHUD and onAwaited, so setting those in such a recipe has no effect.
  if (recipe.mode == Vuva::eRateMode_Sequential) {
    auto seq = root.Embed("u.sequential");
    seq.Set("StartOnAny", recipe.startOnAny ? 1 : 0);
    auto nodes = seq.Point("Gestures", n);
    for (u32 i = 0; i < n; ++i) {
      const RateEntryRecipe& e = recipe.entries[i];
      nodes[i].Set("SubChainStart", e.subChainStart ? 1 : 0).SetU64("Gesture", e.piece);
      nodes[i].Set("AnimID", e.animID).Set("RecoverAnimID", e.recoverID).SetU64("HUDInWorldParams", e.prompt);
      nodes[i].Set("ShowQuickOrientationHUD", e.quickOrientationHUD ? 1 : 0);
      WriteCommands(nodes[i].Embed("GestureRecognitionCommands"), e.onAwaited);
      WriteCommands(nodes[i].Embed("SuccessCommands"), e.onSuccess);
      WriteCommands(nodes[i].Embed("AnimSuccessCommands"), e.onAnimSuccess);
    }
  } else {
    auto nonSeq = root.Embed("u.nonSequential");
    auto nodes = nonSeq.Point("Gestures", n);
    for (u32 i = 0; i < n; ++i) {
      const RateEntryRecipe& e = recipe.entries[i];
      nodes[i].SetU64("Gesture", e.piece).Set("AnimID", e.animID).Set("RecoverAnimID", e.recoverID);
      WriteCommands(nodes[i].Embed("SuccessCommands"), e.onSuccess);
      WriteCommands(nodes[i].Embed("AnimSuccessCommands"), e.onAnimSuccess);
    }
  }
  // The failure list belongs to the root and is written for both modes.
  WriteCommands(root.Embed("FailureCommands"), recipe.onFailure);
  auto* rate = objects.Activate<zGestureRate>(objects.Insert(uid, kGestureRateHash, w.Finish()));
  rate->Setup();
  rates.push_back(rate);
  return rate;
}

namespace {

// Entries of combos and sub-chains differ in two places: a sub-chain's entry has no SubChain
// field, so e.subChain is ignored there, and its list for onAwaited has another name. The rest is
// shared.
void WriteComboEntry(Tools::SchemaWriter::Node n, const ComboEntryRecipe& e, bool subEntry) {
  n.SetU64("Gesture", e.piece).Set("GestureTime", e.gestureTime).SetU64("HUDInWorldParams", e.prompt);
  if (!subEntry) n.SetU64("SubChain", e.subChain);
  WriteCommands(n.Embed(subEntry ? "AwaitingGestureCommands" : "GestureRecognitionCommands"), e.onAwaited);
  WriteCommands(n.Embed("SuccessCommands"), e.onSuccess);
  WriteCommands(n.Embed("SingleFailureCommands"), e.onMiss);
  WriteCommands(n.Embed("TooFastCommands"), e.onTooFast);
}

}  // namespace

zGestureCombo* GestureWorld::Combo(u64 uid, const ComboRecipe& recipe) {
  Tools::SchemaWriter w(Vuva::kGestureComboRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, kGestureComboHash, eBaseFlag_Enabled);
  root.Set("GestureIgnoreTime", recipe.ignoreTime).SetU64("ReturnGesture", recipe.returnGesture);
  root.Set("ComboSizeOverride", recipe.sizeOverride).Set("GoodEnoughGestureEnabled", recipe.goodEnough ? 1 : 0);
  root.Set("GoodEnoughNumGesturesReq", recipe.goodEnoughRequired);
  auto nodes = root.Embed("ComboType").Point("Combo", static_cast<u32>(recipe.entries.size()));
  for (std::size_t i = 0; i < recipe.entries.size(); ++i) WriteComboEntry(nodes[i], recipe.entries[i], false);
  WriteCommands(root.Embed("FailureCommands"), recipe.onFailure);
  WriteCommands(root.Embed("FullSuccessCommands"), recipe.onFullSuccess);
  auto* combo = objects.Activate<zGestureCombo>(objects.Insert(uid, kGestureComboHash, w.Finish()));
  combo->Setup();
  // Combos are stepped after the pieces and rates, in the order they were built.
  combos.push_back(combo);
  return combo;
}

// The chain is set up but joins no list, so SceneUpdate does not step it. A combo entry refers to
// it by uid.
zGestureSubChain* GestureWorld::SubChain(u64 uid, const SubChainRecipe& recipe) {
  Tools::SchemaWriter w(Vuva::kGestureSubChainRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, kGestureSubChainHash, eBaseFlag_Enabled);
  root.Set("SubchainGestureIgnoreTime", recipe.ignoreTime);
  auto nodes = root.Point("Combo", static_cast<u32>(recipe.entries.size()));
  for (std::size_t i = 0; i < recipe.entries.size(); ++i) WriteComboEntry(nodes[i], recipe.entries[i], true);
  auto* chain = objects.Activate<zGestureSubChain>(objects.Insert(uid, kGestureSubChainHash, w.Finish()));
  chain->Setup();
  return chain;
}

zGestureOrientation* GestureWorld::OrientationWidget(u64 uid, const OrientationRecipe& r) {
  Tools::SchemaWriter w(Vuva::kGestureOrientationRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, kGestureOrientationHash, eBaseFlag_Enabled);
  root.Set("eOrientationAxisType", r.axis).Set("TimeToHold", r.timeToHold);
  root.Set("AngleStart", r.angleStart).Set("AngleEnd", r.angleEnd).Set("GoalStart", r.goalStart).Set("GoalEnd", r.goalEnd);
  root.Set("WiiNunchuck", r.nunchuk ? 1 : 0).SetU64("AnimParamCurve", r.curve);
  root.Set("AnimAutoStart", r.autoStart).Set("AnimAutoStop", r.autoStop);
  auto* widget = objects.Activate<zGestureOrientation>(objects.Insert(uid, kGestureOrientationHash, w.Finish()));
  // The widget is made ready with Reset, where the pieces, rates, combos and sub-chains use Setup.
  widget->Reset();
  orientations.push_back(widget);
  return widget;
}

// Uses two ids: the counter takes uid and its name's reference uid + 1. A test has to leave the
// next id free, so after a counter at 0x10 the next one may start at 0x12.
void GestureWorld::OptionCounter(const char* name, u64 uid, s16 count) {
  Tools::SchemaWriter w(Vuva::kCounterRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, kCounterHash, eBaseFlag_Enabled);
  root.Set("Value", count);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  objects.Activate<xCounter>(objects.Insert(uid, kCounterHash, w.Finish()));
  NameUID(name, uid, uid + 1);
}

// May be called several times. Each call adds a reference and publishes the whole list again,
// which is needed because push_back can move the array that assetList points to and because both
// counts change.
void GestureWorld::NameUID(const char* name, u64 uid, u64 referenceUID) {
  // The name's reference, listed in the table of contents of a loaded pack
  // (the last slot of the scene asset service).
  Tools::SchemaWriter r(Vuva::kUIDReferenceRecord);
  r.Root().Set("nameHash", xStrHash(name)).SetU64("aid", uid);
  references.push_back({objects.Insert(referenceUID, kUIDReferenceHash, r.Finish())});
  referenceType = {Util::RTTID_UIDReference, 0, static_cast<int>(references.size())};
  st_STRAN_SCENE& slot = g_xstdata.qebscn[st_STRAN_DATA::kSlots - 1];
  slot.initialized = true;
  slot.numAssets = static_cast<int>(references.size());
  slot.assetList = references.data();
  slot.numTypes = 1;
  slot.typeList = &referenceType;
  // Marks the slot as loaded by its own bit, the one TearDown clears. If kSlots were 4, the bit
  // would be 1 << 3, or 8.
  g_xstdata.loadlock |= 1u << (st_STRAN_DATA::kSlots - 1);
}

// The scene runs before the recognizer, so what Recognize finds in one frame can show in edges no
// earlier than the next. A test therefore needs at least one more frame after the input that
// completes a gesture.
void GestureWorld::Frame(int n, float dt) {
  for (int f = 0; f < n; ++f) {
    SceneUpdate(dt);
    Recognize(dt);
  }
}

void GestureWorld::SceneUpdate(float dt) {
  // Holds the presses of the latest update only; a test that steps several frames at once sees
  // just the last one's.
  edges.clear();
  // All pieces are updated before any is asked for a press, so the answers belong to the same
  // frame.
  for (zGesturePiece* p : pieces) p->Update(dt);
  for (zGesturePiece* p : pieces) {
    if (p->GesturePressed(0)) edges.push_back(p->id);
  }
  // The result is dropped; the call is made only for what it does to the piece. No builder here
  // fills polled.
  for (zGesturePiece* p : polled) p->GestureCorrect(0);
  for (zGestureRate* r : rates) r->Update(dt);
  for (zGestureCombo* c : combos) c->Update(dt);
  for (zGestureOrientation* o : orientations) o->Update(dt);
  // Comes last, so that the pieces and widgets above are all updated before the recognizer is
  // cleared, and before Frame calls Recognize.
  recognizer()->Reset();
}

}  // namespace GameTest

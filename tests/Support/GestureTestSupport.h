// Test support of movement recognition: an input whose motion the test sets
// directly, the player, menu and fitness services with one test player, and
// a fixture (over the player-input fixture, whose pads play movement
// scripts) that makes quick gestures, gesture pieces, groups and rate
// widgets from blobs written with the schema writer and runs game frames in
// the game's order (the scene update: pieces, then widgets, then the match
// is cleared; then the players' begin-update, which recognises).
//
//   class MyTest : public GameTest::GestureWorld {};
//   TEST_F(MyTest, X) {
//     auto* qg = QuickGesture(0x100, Swing({1, 0, 0}, 30));
//     auto* piece = Piece(0x200, {Entry(0x100)});
//     Activate(Group(0x300, {0x200}));
//     Poll(piece);                       // asked for: a candidate from the next frame
//     ...
//   }
#pragma once

#include "Core/x/xstransvc.h"
#include "Game/AI/zBTClientLookup.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/Gesture/zGestureOrientation.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Gesture/zGestureRate.h"
#include "Game/Gesture/zGestureRecognizer.h"
#include "Game/App/zServices.h"
#include "Game/UI/zHudBase.h"
#include "tests/Support/PlayerInputTestSupport.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace GameTest {

// An input whose swings, tilts, movement and held actions the test sets.
// Swing stability is left as the caller preset it (no swing data) until a
// swing is set for that pad. It stands for a person's controllers: a player
// reading it is no AI.
class ScriptedInput : public zPlayerInputAI {
 public:
  bool IsAI() const override { return false; }
  void SetSwing(Vuva::ePad pad, const xVec3& dir, int stability) {
    swing[pad] = dir;
    stability_[pad] = stability;
    hasSwing[pad] = true;
  }
  void SetStability(Vuva::ePad pad, int stability) { SetSwing(pad, swing[pad], stability); }
  // A tilt this many degrees off vertical (pitch forward).
  void SetAngle(Vuva::ePad pad, float degrees);
  // A roll of this many degrees about the pad's long axis.
  void SetRoll(Vuva::ePad pad, float degrees);

  xVec3 GetSwing3D(Vuva::ePad pad, int& stability) override {
    if (hasSwing[pad]) stability = stability_[pad];
    return swing[pad];
  }
  xVec3 GetTiltAxisAccel(Vuva::ePad pad, int, PadType) override { return tilt[pad]; }
  bool GetTiltIsMoving(Vuva::ePad pad) override { return moving[pad]; }
  bool On(u32 which, bool, bool) override { return held.count(which) != 0; }

  xVec3 swing[2] = {};
  bool hasSwing[2] = {};
  xVec3 tilt[2] = {{0, 0, -1}, {0, 0, -1}};
  bool moving[2] = {};
  std::set<u32> held;  // mapped actions held

 private:
  int stability_[2] = {};
};

// The test player (the exercise player), the gesture prompts, the
// running exercise (exercising, by default, though not scoring: IsInExercise
// answers inExercise).
class GestureServices : public zFitnessServices, public zFitnessFrameServices {
 public:
  // The test player: a common player, whose AI client the exercise
  // commands' blackboard writes reach; the gesture world puts it in the
  // scene's players.
  PlayerTest::TestCommonPlayer body{nullptr};
  zNetPlayer* const player = &body;
  World::xJQModel model;  // the body's: it stands at the origin until moved
  GestureServices() {
    body.name = PLAYER_KWOB_EXERCISE;
    xMat4x3Identity(&model.Mat);
    body.jqModel.data = &model;
  }
  ~GestureServices() override { body.jqModel.data = nullptr; }
  zPlayerInput* second = nullptr;
  std::set<const xBase*> notReady;  // prompts not yet ready
  std::set<const xBase*> fadingIn;  // of those, the ones fading in with no delay left
  std::set<const xBase*> timedOut;  // failedByTimeout
  std::map<const xBase*, float> timeLeft;  // percTimeLeft; 1 when not set
  float fadeInSecs = -1.0f;  // FadeInTime + FadeInDelay of every prompt; < 0: no asset
  std::vector<std::string> prompts;  // "show 0x..", "hide 0x..", "hide now 0x..", "early 0x.."
  std::vector<std::string> holds;    // "0x.. 0.75 0.25": the hold time left and the fraction held
  std::vector<std::string> hideColours;  // "green 0x..", "red 0x..", "plain 0x.."
  std::vector<zGesturePromptShow> shows;  // how each prompt was shown
  std::vector<std::string> exercise;   // "done -1 skip", "rep 0", "award 7", "progress 6 3"
  int programState = kExerciseStateExercising;
  bool inExercise = false;
  bool bonus = false;
  float weight = -1.0f;
  u32 targetPoints = 60;
  bool endurance = false;
  int targetReps = -1;
  xBase* trainer = nullptr;
  xBase* studioTrainer = nullptr;  // the studio's characters
  xBase* girlLeft = nullptr;
  xBase* girlRight = nullptr;

  zPlayerInput* SecondPlayerInput(const zNetPlayer* p) override { return p == player ? second : nullptr; }
  bool PromptIsReady(xBase* prompt) override { return notReady.count(prompt) == 0; }
  bool PromptIsFadingInOrReady(xBase* prompt) override { return PromptIsReady(prompt) || fadingIn.count(prompt); }
  bool PromptFailedByTimeout(xBase* prompt) override { return timedOut.count(prompt) != 0; }
  void PromptClearFailedByTimeout(xBase* prompt) override { timedOut.erase(prompt); }
  float PromptTimeLeft(xBase* prompt) override { return timeLeft.count(prompt) ? timeLeft[prompt] : 1.0f; }
  bool PromptFadeIn(xBase*, float& secs) override {
    secs = fadeInSecs;
    return fadeInSecs >= 0.0f;
  }
  void PromptShow(xBase* prompt, int, const zGesturePromptShow& how) override {
    Log("show", prompt);
    shows.push_back(how);
  }
  void PromptHide(xBase* prompt, int, bool turnGreen, bool turnRed) override;
  void PromptNotReady(xBase* prompt, int) override { Log("early", prompt); }
  void PromptHideNow(xBase* prompt, int) override { Log("hide now", prompt); }
  void PromptSetOrientationHold(xBase* prompt, int, float remaining, float percent) override;
  int ProgramManagerState() override { return programState; }
  bool IsInExercise() override { return inExercise; }
  bool IsInBonus(int) override { return bonus; }
  float CurrentExerciseWeight() override { return weight; }
  u32 CurrentTargetPoints() override { return targetPoints; }
  bool IsEnduranceGoal() override { return endurance; }
  int TargetReps(int) override { return targetReps; }
  xBase* Trainer() override { return trainer; }
  xBase* StudioTrainer() override { return studioTrainer; }
  xBase* GirlLeft() override { return girlLeft; }
  xBase* GirlRight() override { return girlRight; }
  void ExerciseDone(int player, bool skipSummary, bool forceFailure) override;
  void IncrementRepCounter(int player) override;
  void AwardAccomplishmentEvent(int index) override;
  void SetAccomplishmentProgress(int index, int value, bool forced, int player) override;

 private:
  void Log(const char* what, const xBase* prompt);
};

// The parameters of a quick gesture: its kind and a writer of its union
// member.
struct GestureRecipe {
  Vuva::eGestureType type;
  std::function<void(Tools::SchemaWriter::Node)> write;
};
GestureRecipe Swing(xVec3 dir, float toleranceDeg, Vuva::eSwingType type = Vuva::eSwingType_NORMAL,
                  bool rotateNunchuk = false);
GestureRecipe DoubleSwing(xVec3 dir1, xVec3 dir2, float toleranceDeg);
GestureRecipe Orientation(float goalStart, float goalEnd, float holdTime, bool waitForSettle = false);
GestureRecipe DoubleOrientation(float start1, float end1, float start2, float end2, float holdTime);
GestureRecipe OrientationRelative(float offset, Vuva::eRollType rule, float holdTime);
GestureRecipe OrientationRoll(float offset, Vuva::eRollType rule, float holdTime);
GestureRecipe Timer(float delay);
GestureRecipe Balance(float frontMin, float frontMax, float rightMin, float rightMax, u32 holdSamples);

struct EntryRecipe {
  EntryRecipe(u64 gesture, int controllerSlot = 0, bool mirror = false, int cond = 0)
      : quickGesture(gesture), slot(controllerSlot), mirrored(mirror), condition(cond) {}
  u64 quickGesture;
  int slot;
  bool mirrored;
  int condition;
};

// A command of a list: delay, type and its parameter bytes (offset 8 on).
struct CmdRecipe {
  float delay;
  u32 type;
  std::vector<u8> params;
};

struct RateEntryRecipe {
  RateEntryRecipe(u64 gesture, u32 anim = 1, u32 recover = 0, bool subChain = false, u64 promptUID = 0)
      : piece(gesture), animID(anim), recoverID(recover), subChainStart(subChain), prompt(promptUID) {}
  u64 piece;
  u32 animID;     // a move's start animation
  u32 recoverID;  // its return to idle
  bool subChainStart;
  u64 prompt;
  bool quickOrientationHUD = false;
  std::vector<CmdRecipe> onAwaited, onSuccess, onAnimSuccess;
};

struct RateRecipe {
  Vuva::eRateMode mode = Vuva::eRateMode_Sequential;
  float ignoreTime = 0.0f;
  u64 returnGesture = 0;
  Vuva::eInterruptType interrupt = Vuva::eInterruptType_NoInterrupt;
  bool startOnAny = false;
  float failureTime = 0.0f;
  bool failureRestart = false;
  bool goodEnough = false;
  int goodEnoughRequired = 0;
  std::vector<RateEntryRecipe> entries;
  std::vector<CmdRecipe> onFailure;
};

struct ComboEntryRecipe {
  ComboEntryRecipe(u64 gesture, u64 promptUID = 0, float time = 0.0f) : piece(gesture), prompt(promptUID), gestureTime(time) {}
  // A sub-chain entry.
  static ComboEntryRecipe Chain(u64 subChain) {
    ComboEntryRecipe e(0);
    e.subChain = subChain;
    return e;
  }
  u64 piece;
  u64 prompt;
  float gestureTime;
  u64 subChain = 0;
  std::vector<CmdRecipe> onAwaited, onSuccess, onMiss, onTooFast;
};

struct ComboRecipe {
  float ignoreTime = 0.0f;
  u64 returnGesture = 0;
  u32 sizeOverride = 0;
  bool goodEnough = false;
  int goodEnoughRequired = 0;
  std::vector<ComboEntryRecipe> entries;
  std::vector<CmdRecipe> onFailure, onFullSuccess;
};

struct SubChainRecipe {
  float ignoreTime = -1.0f;  // < 0: the combo's
  std::vector<ComboEntryRecipe> entries;  // onAwaited is the sub-entry's AwaitingGestureCommands
};

struct OrientationRecipe {
  Vuva::eOrientationAxis axis = Vuva::eOrientationAxis_AngleOffVertical;
  float timeToHold = 1.0f;
  float angleStart = 0.0f, angleEnd = 90.0f;
  float goalStart = 60.0f, goalEnd = 90.0f;
  bool nunchuk = false;
  u64 curve = 0;
  float autoStart = -1.0f, autoStop = -1.0f;
};

class GestureWorld : public PlayerInputTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  zQuickGesture* QuickGesture(u64 uid, const GestureRecipe& recipe);
  // A piece made and set up, as the scene's set-up does.
  zGesturePiece* Piece(u64 uid, const std::vector<EntryRecipe>& entries);
  const Vuva::GesturePieceGroup* Group(u64 uid, const std::vector<u64>& members, float swingMain = -1.0f,
                                       float swingExtended = -1.0f);
  zGestureRate* Rate(u64 uid, const RateRecipe& recipe);
  // Widgets made and set up, as the scene's set-up does.
  zGestureCombo* Combo(u64 uid, const ComboRecipe& recipe);
  zGestureSubChain* SubChain(u64 uid, const SubChainRecipe& recipe);
  zGestureOrientation* OrientationWidget(u64 uid, const OrientationRecipe& recipe);
  // An option counter of the scene named by name, with the count.
  void OptionCounter(const char* name, u64 uid, s16 count);
  // The uid manager's name for uid: a reference record (referenceUID) in
  // the table of contents of a loaded pack.
  void NameUID(const char* name, u64 uid, u64 referenceUID);

  void Activate(const Vuva::GesturePieceGroup* group, u64 uid = 0) {
    zGesturePiece::ActivateGesturePiecesFromGroup(group, uid);
  }
  // One game frame of dt: the scene update (every piece, then every widget,
  // then the match cleared) and the player's begin-update.
  void Frame(int n = 1, float dt = 1.0f / 60.0f);
  // The scene update of a frame alone.
  void SceneUpdate(float dt = 1.0f / 60.0f);
  // Pieces that a widget keeps asking for in every scene update.
  void Poll(zGesturePiece* piece) { polled.push_back(piece); }
  // The player's begin-update alone (recognition).
  void Recognize(float dt = 1.0f / 60.0f) { recognizer()->RecognizePlayer(dt, services.player); }
  static zGestureRecognizer* recognizer() { return zGestureRecognizer::GetInstance(); }
  // The scene's players: the test player (index 0, no viewport, reading the
  // test's input; at set-up), or none.
  void SetPlayerCount(int count);
  // The scene's HUD, there from the set-up: a HUD without movies, whose
  // calls reach nothing, until it is given one movie (the test's, playing
  // in a Flash host the test runs).
  void SetHud(bool on);
  void GiveHudMovie(zScaleform* movie);

  TestSupport::ObjectRig objects;
  GestureServices services;
  ScriptedInput input;
  std::optional<TestSupport::ScenePlayers> scenePlayers;
  std::vector<zGesturePiece*> pieces;
  std::vector<zGestureRate*> rates;
  std::vector<zGestureCombo*> combos;
  std::vector<zGestureOrientation*> orientations;
  std::vector<zGesturePiece*> polled;
  // The pieces that became correct in the latest frame's scene update.
  std::vector<u64> edges;

 private:
  std::vector<st_STRAN_ASSET> references;
  st_STRAN_TYPE referenceType{};
  std::optional<zHudBase> hud;
  zScaleform* hudMovie = nullptr;
};

// The type hashes of the gesture rows.
constexpr u32 kQuickGestureHash = 0xF9110D24;       // xStrHash("QuickGesture")
constexpr u32 kGesturePieceHash = 0x7FF94B3D;       // xStrHash("GesturePiece")
constexpr u32 kGesturePieceGroupHash = 0x09DAF31A;  // xStrHash("GesturePieceGroup")
constexpr u32 kGestureRateHash = 0x41B9B245;        // xStrHash("GestureRate")
constexpr u32 kGestureComboHash = 0x9C96F291;        // xStrHash("GestureCombo")
constexpr u32 kGestureSubChainHash = 0x6227A6A6;     // xStrHash("GestureSubChain")
constexpr u32 kGestureOrientationHash = 0x6010A737;  // xStrHash("GestureOrientation")

// A command's parameter bytes in the console's order.
std::vector<u8> PauseParams(u32 value, bool restart);

}  // namespace GameTest

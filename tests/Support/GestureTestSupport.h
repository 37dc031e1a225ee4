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
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Gesture/zGestureRate.h"
#include "Game/Gesture/zGestureRecognizer.h"
#include "Game/App/zServices.h"
#include "tests/Support/PlayerInputTestSupport.h"
#include "tests/Support/ScriptedObjects.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace GameTest {

// An input whose swings, tilts, movement and held actions the test sets.
// Swing stability is left as the caller preset it (no swing data) until a
// swing is set for that pad.
class ScriptedInput : public zPlayerInputAI {
 public:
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

// The player services with one test player (kind 1, the exercise player),
// the HUD and the gesture prompts.
class GestureServices : public zPlayerServices, public zMenuServices, public zFitnessServices {
 public:
  zNetPlayer* const player = reinterpret_cast<zNetPlayer*>(0x7000);
  zPlayerInput* input = nullptr;
  zPlayerInput* second = nullptr;
  int playerCount = 1;
  bool ai = false;
  int kind = 1;
  bool hud = true;
  std::set<const xBase*> notReady;  // prompts not yet ready
  std::vector<std::string> prompts;  // "show 0x..", "hide 0x..", "early 0x.."

  int PlayerCount() override { return playerCount; }
  zNetPlayer* Player(int i) override { return i == 0 && playerCount > 0 ? player : nullptr; }
  int PlayerIndex(const zNetPlayer*) override { return 0; }
  zPlayerInput* PlayerInput(const zNetPlayer* p) override { return p == player ? input : nullptr; }
  bool IsAI(const zNetPlayer*) override { return ai; }
  int PlayerKind(const zNetPlayer*) override { return kind; }
  zPlayerInput* SecondPlayerInput(const zNetPlayer* p) override { return p == player ? second : nullptr; }
  bool HudExists() override { return hud; }
  bool PromptIsReady(xBase* prompt) override { return notReady.count(prompt) == 0; }
  void PromptShow(xBase* prompt, int, const zGesturePromptShow&) override { Log("show", prompt); }
  void PromptHide(xBase* prompt, int, bool, bool) override { Log("hide", prompt); }
  void PromptNotReady(xBase* prompt, int) override { Log("early", prompt); }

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
  // An option counter of the scene named by name, with the count.
  void OptionCounter(const char* name, u64 uid, s16 count);

  void Activate(const Vuva::GesturePieceGroup* group, u64 uid = 0) {
    zGesturePiece::ActivateGesturePiecesFromGroup(group, uid);
  }
  // One game frame of dt: the scene update (every piece, then every widget,
  // then the match cleared) and the player's begin-update.
  void Frame(int n = 1, float dt = 1.0f / 60.0f);
  // Pieces that a widget keeps asking for in every scene update.
  void Poll(zGesturePiece* piece) { polled.push_back(piece); }
  // The player's begin-update alone (recognition).
  void Recognize(float dt = 1.0f / 60.0f) { recognizer()->RecognizePlayer(dt, services.player); }
  static zGestureRecognizer* recognizer() { return zGestureRecognizer::GetInstance(); }

  TestSupport::ObjectRig objects;
  GestureServices services;
  ScriptedInput input;
  std::vector<zGesturePiece*> pieces;
  std::vector<zGestureRate*> rates;
  std::vector<zGesturePiece*> polled;
  // The pieces that became correct in the latest frame's scene update.
  std::vector<u64> edges;

 private:
  std::vector<st_STRAN_ASSET> references;
  st_STRAN_TYPE referenceType{};
};

// The type hashes of the gesture rows.
constexpr u32 kQuickGestureHash = 0xF9110D24;       // xStrHash("QuickGesture")
constexpr u32 kGesturePieceHash = 0x7FF94B3D;       // xStrHash("GesturePiece")
constexpr u32 kGesturePieceGroupHash = 0x09DAF31A;  // xStrHash("GesturePieceGroup")
constexpr u32 kGestureRateHash = 0x41B9B245;        // xStrHash("GestureRate")

// A command's parameter bytes in the console's order.
std::vector<u8> PauseParams(u32 value, bool restart);

}  // namespace GameTest

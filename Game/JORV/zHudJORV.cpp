/*
 * Drives the exercise HUD's Flash movie by turning events, direct calls and per-frame state into
 * ActionScript calls. Set-up finds the movie named by the HudKWOB record and keeps it in a
 * one-entry slot array, which shutdown stops and frees. An event is looked up in two tables, then
 * in a switch; some events also link an xCounter or xTimer. The update sends linked counters and
 * chain scores when they differ from the last value sent. It also moves the balance-board marker
 * and queues the low-battery box, whose cancel answer comes back through the programme manager's
 * balanceBoardSkip flag.
 */
#include "Game/JORV/zHudJORV.h"

#include "Core/x/xCounter.h"
#include "Core/x/xEvent.h"
#include "Core/x/xTimer.h"
#include "Core/x/xutil.h"
#include "Engine/Memory/Memory.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/Scene/zScene.h"
#include "Game/UI/zScaleform.h"
#include "Platform/GFx/GFxValue.h"

#include <initializer_list>

namespace Vuva {

namespace {
using namespace Schema;
constinit const Field kHudKWOBFields[] = {
    SCHEMA_EMBED(HudKWOB, base, kxBaseAssetRecord),
    SCHEMA_VALUE(HudKWOB, scaleformHud),
    SCHEMA_VALUE(HudKWOB, multiplayerHud),
    SCHEMA_EMBED(HudKWOB, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Record kHudKWOBRecord = SCHEMA_RECORD(HudKWOB, "HudKWOB", kHudKWOBFields, 8);
SCHEMA_REGISTER(kHudKWOBRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* HudKWOB::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zHudJORV, HudKWOB>(handle, asset);
}

namespace {
// Static initialisation pairs the type id with HudKWOB::Create, so no other code here has to
// register it.
const Util::RTTID_Registrar gHudKWOBRegistrar(Util::RTTID_HudKWOB, nullptr, &HudKWOB::Create);
}  // namespace

}  // namespace Vuva

using namespace zHudJORVEvents;

namespace {

// Passed as the movie index to address all movies; 0 or a higher index picks a single one.
constexpr int kEveryMovie = -1;

// The low-battery box of the balance board: cancelling it turns the board's
// features off for the rest of the session and hides the marker.
class BalanceBoardLowBatteryMsg : public TRC::TRCMsgBox {
 public:
  BalanceBoardLowBatteryMsg() {
    message = "";
    yesText = "=MNU_OK";
    noText = "=MNU_BLC_CANCEL_CONFIRM_BUTTON";
    header = "=MNU_WIIBOARDSYNC_BATTERYDEPLETED";
    image = Image_Caution;
    // The two-button type is what makes Response_No possible, and Close acts on that answer alone.
    promptType = Button_Yes_No;
    msgType = MsgType_MidPriority;
    inputType = InputTypePrimary;
  }
  // Setting balanceBoardSkip makes UpdateBalanceBoard stop queuing this box and report the board
  // as disconnected. The base Close runs for either answer, so the box finishes its own closing.
  void Close(ResponseType response) override {
    if (response == Response_No) {
      GetEPM()->balanceBoardSkip = true;
      // The box is a global and can outlive the HUD, hence the null test. The event ends up in
      // kElementEvents as Hide of "WiiBalanceBoard".
      if (zHudBase* hud = Hud::Get()) zEntEvent(hud, HideWiiBalanceBoard);
    }
    TRCMsgBox::Close(response);
  }
};

// One object is reused for each warning and the manager is given its address, so its queue and
// display state must be checked before it is added again.
BalanceBoardLowBatteryMsg gLowBattery;

// The argument array lives only until the calling expression ends, so the pointer handed to Call
// is good for that call alone. An empty list goes out as a count of 0 and a null pointer.
void CallWith(zHudBase* hud, const char* function, int index, std::initializer_list<GFxValue> args) {
  hud->Call(function, static_cast<unsigned>(args.size()), args.size() ? args.begin() : nullptr, index);
}

void Element(zHudBase* hud, const char* function, const char* element) {
  CallWith(hud, function, kEveryMovie, {GFxValue(element)});
}

// ActionScript numbers are doubles. Taking s64 lets both signed and unsigned 32-bit values through
// without a change of sign.
double Num(s64 n) { return static_cast<double>(n); }

// Gives null for uid 0, for a uid that finds nothing and for an object that is not an xCounter.
xCounter* HudCounter(u64 uid) { return uid ? dynamic_cast<xCounter*>(zSceneFindObject(uid)) : nullptr; }

// The generic show and hide events: the event, the function and the element.
struct ElementEvent {
  u32 event;
  const char* function;
  const char* element;
};
// Searched before the switch in DoHandleEvent, so an event listed here never reaches it. Some
// elements have only one half here because the other half does more: hiding "Timer" also unlinks
// mTimer, and showing "Conditions", "OpponentScore" or "WiiBalanceBoard" needs values or a test
// first.
constexpr ElementEvent kElementEvents[] = {
    {0xADD6A0C0, "Show", "ActivityMeter"},    {0xF23C5907, "Hide", "ActivityMeter"},
    {0x7F873C8F, "Show", "Speedometer"},      {0xD987A15E, "Hide", "Speedometer"},
    {0xA3CBBE08, "Show", "ScoreCounter"},     {0xB1FF53F5, "Hide", "ScoreCounter"},
    {0x0C1C8D88, "Show", "UTMCounter"},       {0x2A1C8E4D, "Hide", "UTMCounter"},
    {0xFA714DDC, "Show", "GestureCounter"},   {0x08A4E3C9, "Hide", "GestureCounter"},
    {0x72B8074C, "Show", "RepsCounter"},      {0xCCB86C1B, "Hide", "RepsCounter"},
    {0xFC72EB7B, "Hide", "Conditions"},       {0xE594D3F3, "Show", "SkipTutorial"},
    {0xF3C869E0, "Hide", "SkipTutorial"},     {0x946577EB, "Show", "Timer"},
    {0x44E484C2, "Show", "ResistanceWeight"}, {0x9A0F26F7, "Hide", "ResistanceWeight"},
    {0x4F9970E6, "Hide", "OpponentScore"},    {ShowHelpBox, "Show", "HelpBox"},
    {HideHelpBox, "Hide", "HelpBox"},         {0x670A74CB, "Show", "ExerciseTimer"},
    {0xAB702D12, "Hide", "ExerciseTimer"},    {HideWiiBalanceBoard, "Hide", "WiiBalanceBoard"},
    {0x733FA823, "Show", "TutorialStats"},    {0xB7A5606A, "Hide", "TutorialStats"},
    {0xAECD05CB, "Show", "TutorialPrevBest"}, {0x2A3EF3C8, "Hide", "TutorialPrevBest"},
};

// The events that call one function without arguments: the event, the
// function and the movie.
struct PlainEvent {
  u32 event;
  const char* function;
  int movie;
};
constexpr PlainEvent kPlainEvents[] = {
    {0x42B1A2F4, "ShowStreakCounters", kEveryMovie}, {0x87175B3B, "HideStreakCounters", kEveryMovie},
    {0x4150D6DD, "ClearProgressTimer", 0},          {0x4528F58E, "InitProgressTimer", 0},
    {0x48083F91, "FailedExercise", 0},              {0x68BAD8C5, "SucceededExercise", 0},
    {ExerciseRetry, "ResetExercise", 0},            {0xF1368E47, "NextExercise", 0},
};

}  // namespace

zHudJORV::zHudJORV(World::EntityHandleBase* handle, const Vuva::HudKWOB* asset)
    : zHudBase(handle, asset ? static_cast<u64>(asset->base.id) : 0), mAsset(asset) {
  if (asset) {
    xBaseInit(this, &asset->base);
    // Points into the record rather than copying it, so the record must stay loaded as long as the
    // HUD uses its links.
    linkArray = &asset->EventLinksNew;
  }
  eventFunc = &Hud::zHudBaseEventWrapper;
}

zHudJORV::~zHudJORV() { FreeSlots(); }

zHudJORV* zHudJORV::Get() { return dynamic_cast<zHudJORV*>(Hud::Get()); }

TRC::TRCMsgBox& zHudJORV::LowBatteryBox() { return gLowBattery; }

// Frees the array of pointers, not the zScaleform objects, which were only looked up in the scene.
// Resetting the pointer and count lets the destructor run this again after doPostShutdown, and
// makes a later doPreSetup allocate a new array.
void zHudJORV::FreeSlots() {
  DeleteArray(Memory::GlobalHeap, mPlayers, mNumPlayers);
  mPlayers = nullptr;
  mNumPlayers = 0;
}

void zHudJORV::doPreSetup() {
  if (globals.sceneCur && globals.sceneCur->sceneID == kMenuSceneID) return;
  // A second set-up (a scene reset) keeps the one slot array.
  if (!mPlayers) mPlayers = NewArray<zScaleform*>(Memory::GlobalHeap, eMemMgrTag_HUD, 1);
  mNumPlayers = 1;
  // Cleared before the lookup so that a record without a movie leaves null here, not a pointer
  // from an earlier set-up or an uninitialised one.
  mPlayers[0] = nullptr;
  const u64 uid = mAsset ? static_cast<u64>(mAsset->scaleformHud) : 0;
  if (uid == 0) return;
  mPlayers[0] = dynamic_cast<zScaleform*>(zSceneFindObject(uid));
  // With enableHUD off the movie is still held in its slot, just not started.
  if (mPlayers[0] && globals.enableHUD) mPlayers[0]->Play();
}

void zHudJORV::doPostShutdown() {
  // Has to come before FreeSlots, since the loop reads the array and its count.
  for (int i = 0; i < mNumPlayers; ++i)
    if (mPlayers[i] && mPlayers[i]->IsPlaying()) mPlayers[i]->Stop(true);
  FreeSlots();
}

// The speed flag travels as the number 1 or 0, not as a boolean: AddExercise(60.0f, false, 0.0f)
// pushes 60, 0, 0.
void zHudJORV::AddExercise(float time, bool isSpeedBased, float calsPerRep) {
  CallWith(this, "PushProgressTimerData", kEveryMovie,
           {GFxValue(static_cast<double>(time)), GFxValue(isSpeedBased ? 1.0 : 0.0), GFxValue(static_cast<double>(calsPerRep))});
}

// Both references are only read here. This overload forwards the exercise times and keeps no
// state, unlike the one without arguments, which follows mTimer.
void zHudJORV::UpdateTimer(float& inTotalTime, float& inCurrentTime, float timeLimit, unsigned segment) {
  CallWith(this, "UpdateExercises", kEveryMovie,
           {GFxValue(static_cast<double>(inTotalTime)), GFxValue(static_cast<double>(inCurrentTime)),
            GFxValue(static_cast<double>(timeLimit)), GFxValue(static_cast<double>(segment))});
}

void zHudJORV::PlayRepSuccessEffect() { Call("PlayRepSuccessEffect", 0, nullptr, kEveryMovie); }
void zHudJORV::PlayCountdownTimer() { Call("PlayCountdownTimer", 0, nullptr, kEveryMovie); }
void zHudJORV::HideExerciseTimerText() { Call("HideExerciseTimerText", 0, nullptr, kEveryMovie); }

void zHudJORV::UpdateTimer() {
  if (!mTimer) return;
  const float hundredths = mTimer->seconds * 100.0f;
  // A negative time becomes 0, because converting a negative float to an unsigned integer is
  // undefined.
  const u32 h = hundredths > 0.0f ? static_cast<u32>(hundredths) : 0;
  if (h == mSecondsLastTimer) return;
  mSecondsLastTimer = h;
  // Whole seconds and leftover hundredths go as two numbers: 83.456 seconds gives h = 8345, sent
  // as 83 and 45.
  CallWith(this, "SetTimerValue", kEveryMovie, {GFxValue(Num(h / 100)), GFxValue(Num(h % 100))});
}

void zHudJORV::doPreUpdate(float) {
  RefreshCounters();
  UpdateBalanceBoard();
}

void zHudJORV::RefreshCounters() {
  ExerciseProgramManager* epm = GetEPM();
  // Outside the exercising state nothing is sent and the last values stay put, so a change made
  // meanwhile goes out on the first update back in that state.
  if (epm->GetState() != eES_Exercising) return;
  // Takes the last value by reference, so each counter is compared with its own previous send. An
  // unlinked counter is skipped and its last value kept.
  auto refresh = [this](xCounter* counter, short slot, float& last, const char* function, int movie) {
    if (!counter) return;
    const float count = static_cast<float>(counter->GetCount(slot));
    if (count == last) return;
    last = count;
    CallWith(this, function, movie, {GFxValue(static_cast<double>(count))});
  };
  refresh(mRepsCurr, 0, mLastRepsCurr, "SetRepsCounter", 0);
  // Player 2 uses slot 1 of its counter and movie 1, where player 1 uses slot 0 and movie 0.
  refresh(mRepsCurr_P2, 1, mLastRepsCurr_P2, "SetRepsCounter", 1);
  refresh(mRepsGoal, 0, mLastRepsGoal, "SetRepsCounterGoal", kEveryMovie);
  const float score = static_cast<float>(static_cast<u32>(epm->GetChainScore(0)));
  if (score != mLastScore) {
    mLastScore = score;
    CallWith(this, "SetScore", 0, {GFxValue(static_cast<double>(score))});
    // Movie 1 receives player 1's score under a separate function because its SetScore carries
    // player 2's.
    CallWith(this, "SetFirstPlayerScore", 1, {GFxValue(static_cast<double>(score))});
  }
  const float score2 = static_cast<float>(static_cast<u32>(epm->GetChainScore(1)));
  if (score2 != mLastScore2) {
    mLastScore2 = score2;
    CallWith(this, "SetScore", 1, {GFxValue(static_cast<double>(score2))});
  }
}

void zHudJORV::UpdateBalanceBoard() {
  if (!mEnableWiiBalanceBoard) return;
  ExerciseProgramManager* epm = GetEPM();
  zPlayerInput* pad = zPlayerInputNS::padManager.GetBalancePad();
  const TRC::TRCMsgBox& box = gLowBattery;
  // This runs on every update while the battery reads 0, so the queue and state tests keep the
  // same box from being added again while it waits, shows or closes.
  if (!epm->balanceBoardSkip && pad && pad->GetBatteryLevel() == 0 && !TRC::MsgBoxManager::Instance.IsInQueue(&box) &&
      box.state != TRC::TRCMsgBox::State_Visible && box.state != TRC::TRCMsgBox::State_Closing)
    TRC::MsgBoxManager::Instance.Add(&gLowBattery);
  // The marker calls have no last-value check: one of the three goes out on each update while the
  // board is enabled.
  if (pad && !epm->balanceBoardSkip) {
    if (pad->GetPadWeight() > epm->GetWiiBalanceBoardWeightThreshold()) {
      const xVec2 at = pad->GetStickOffset(0, zPlayerInputNS::PADTYPE_GAME);
      // Flash's y axis points down, so y changes sign: an offset of (0.5, 0.25) is sent as 0.5 and
      // -0.25.
      CallWith(this, "SetWiiBalanceBoardMarkerPos", kEveryMovie,
               {GFxValue(static_cast<double>(at.x)), GFxValue(static_cast<double>(-at.y))});
    } else {
      Call("SetInvalidWiiBalanceBoardMarker", 0, nullptr, kEveryMovie);
    }
  } else {
    Call("SetDisconnectedWiiBalanceBoardMarker", 0, nullptr, kEveryMovie);
  }
}

// Returns true for an event it knows even when missing parameters leave it nothing to do; false
// means the event is not one of the HUD's. Parameters are read by byte offset into the block.
bool zHudJORV::DoHandleEvent(xBase*, u32 event, Vuva::EventAny* params) {
  for (const ElementEvent& e : kElementEvents)
    if (e.event == event) {
      Element(this, e.function, e.element);
      return true;
    }
  for (const PlainEvent& e : kPlainEvents)
    if (e.event == event) {
      Call(e.function, 0, nullptr, e.movie);
      return true;
    }
  // The events that read parameters; a missing block reads as zeros.
  const Vuva::EventAny none;
  const Vuva::EventAny& p = params ? *params : none;
  switch (event) {
    case 0x2D560AE9:  // activity meter value, movie index
      // Tests params itself, since the zero fallback would otherwise set the meter of movie 0 to
      // 0.
      if (params) CallWith(this, "SetActivityMeterCurrent", p.S32(4), {GFxValue(Num(p.U32(0)))});
      return true;
    case 0x149B52B0:  // speedometer value, movie index
      if (params) CallWith(this, "SetSpeedometerCurrent", p.S32(4), {GFxValue(Num(p.U32(0)))});
      return true;
    case 0x655B2256:
      CallWith(this, "SetUTMCounterGoal", kEveryMovie, {GFxValue(Num(p.S16(0)))});
      return true;
    case SetRepsCounter:
    case SetRepsGoal: {
      if (!params) return true;
      const u64 uid = p.U64(8);
      s64 value = p.S16(0);
      // A non-zero uid links the counter for RefreshCounters. With uid 0 the value itself is sent
      // and the earlier link stays: value 12 shows 12 until the linked counter's count next
      // differs from its last sent value.
      if (uid) {
        // A uid that names no counter counts 0.
        xCounter* counter = HudCounter(uid);
        (event == SetRepsCounter ? mRepsCurr : mRepsGoal) = counter;
        value = counter ? counter->GetCount(0) : 0;
      }
      if (event == SetRepsCounter)
        CallWith(this, "SetRepsCounter", 0, {GFxValue(Num(value))});
      else
        CallWith(this, "SetRepsCounterGoal", kEveryMovie, {GFxValue(Num(value))});
      return true;
    }
    case SetRepsCounterP2: {
      if (!params) return true;
      s64 value = p.S16(0);
      if (const u64 uid = p.U64(8)) {
        // Unlike player 1's case, a uid that names no counter unlinks but still sends the value
        // from the parameters.
        mRepsCurr_P2 = HudCounter(uid);
        if (mRepsCurr_P2) value = mRepsCurr_P2->GetCount(1);
      }
      CallWith(this, "SetRepsCounter", 1, {GFxValue(Num(value))});
      return true;
    }
    case ShowConditions:
      // A count of 0 or less, which is also what a missing block gives, neither sets nor shows the
      // conditions. Setting them before Show means the element appears already filled.
      if (p.S32(4) > 0) {
        CallWith(this, "SetConditions", kEveryMovie,
                 {GFxValue(p.U8(0) != 0), GFxValue(Num(p.S32(4))), GFxValue(Num(p.S32(8))), GFxValue(Num(p.S32(12))),
                  GFxValue(Num(p.S32(16)))});
        Element(this, "Show", "Conditions");
      }
      return true;
    case 0x1BE2DCD2:
      mTimer = nullptr;
      Element(this, "Hide", "Timer");
      return true;
    case LinkTimer:
      if (!params) return true;
      mTimer = p.U64(0) ? dynamic_cast<xTimer*>(zSceneFindObject(p.U64(0))) : nullptr;
      // Sends the new timer's value right away, unless its hundredths equal the last ones sent.
      if (mTimer) UpdateTimer();
      return true;
    case 0x0B33B89F:
      CallWith(this, "ShowOpponentScore", kEveryMovie, {GFxValue(Num(GetEPM()->asyncChallengerScore)), GFxValue(false)});
      return true;
    case PlayRepSuccess:
      PlayRepSuccessEffect();
      return true;
    case ShowWiiBalanceBoard: {
      // The board shows only if this scene counter exists and stands at exactly 1, and the HUD has
      // the board enabled.
      auto* counter = dynamic_cast<xCounter*>(zSceneFindObject("wiiBalanceBoard_counter_ref"));
      if (counter && counter->GetCount(0) == 1 && mEnableWiiBalanceBoard) Element(this, "Show", "WiiBalanceBoard");
      return true;
    }
    case ShowMedal:
      // The event counts medals from 0 and the movie from 1, so 0 is sent as 1.
      CallWith(this, "ShowMedal", 0, {GFxValue(Num(p.S16(0) + 1))});
      return true;
    case JumpToExercise:
      CallWith(this, "JumpToExercise", kEveryMovie, {GFxValue(Num(p.S16(0)))});
      return true;
    case ShowTextPrompt: {
      // The parameter block holds a 32-bit word, not a native pointer, so it must be converted
      // before use. A null text is sent as an empty string.
      const char* text = static_cast<const char*>(Platform::WordToAddress(p.U32(0)));
      CallWith(this, "ShowTextPrompt", p.S32(4), {GFxValue(text ? text : "")});
      return true;
    }
    case HideTextPrompt:
      CallWith(this, "HideTextPrompt", p.S32(4), {GFxValue(Num(p.U32(0)))});
      return true;
    default:
      return false;
  }
}

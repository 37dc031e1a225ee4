/*
 * Turns a variable name into display text and feeds it to the text layout. var_init registers a
 * tag whose handler, parse_tag_var, looks the name up through var_text and find_var in the sorted
 * table vars, then calls the getter of the matching row. Getters that compute a value format it
 * into a static buffer of their own, so different variables can be held side by side while a
 * second call of one getter overwrites its earlier text. Others return constant strings, many of
 * them image tags chosen by which controller is active.
 */
#include "Game/Scene/zVar.h"

#include "Core/x/xDate.h"
#include "Core/x/xTRC.h"
#include "Engine/TRC/TRCModule.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Player/zCombat.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/UI/zMainLanguageScreen.h"
#include "Game/Player/zPlayerContainer.h"

#include <cstdarg>
#include <cstdio>

namespace {

using Accessory = TRC::TRCPadManager::AccessoryType;

// Formats into a buffer, cut to its size and terminated.
template <std::size_t N>
const char* Format(char (&buf)[N], const char* format, ...) {
  // vsnprintf writes at most N bytes including the terminator, so an 8-byte buffer keeps seven
  // characters and a longer text loses its tail. N is deduced from the array, so the limit follows
  // the buffer's declared size.
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, N, format, args);
  va_end(args);
  return buf;
}

// --- Controller pictures ---------------------------------------------------------------------------

bool Active(int port, Accessory type, bool previous) {
  const TRC::TRCModule* trc = TRC::trcModule;
  // Without the TRC module no accessory counts as active, so Picture() falls through to the
  // remote's picture.
  if (!trc) return false;
  return previous ? trc->trcPadManager.CheckPreviousAccessoryActivity(port, type)
                  : trc->trcPadManager.CheckAccessoryActivity(port, type);
}

// Read at each call, so the pictures follow a change of the first player's port.
int PlayerPort() { return globals.playerPort[0]; }

// The GameCube picture when a GameCube controller is active on gcPort, else
// the Classic Controller's when one is active on classicPort, else the remote's.
const char* Picture(int gcPort, int classicPort, bool previous, const char* gc, const char* classic,
                    const char* remote) {
  // The order decides when both accessories are active: GameCube wins over Classic. The remote is
  // not tested at all; it is the answer when neither of the others is active.
  if (Active(gcPort, TRC::TRCPadManager::AccessoryType_GameCube, previous)) return gc;
  if (Active(classicPort, TRC::TRCPadManager::AccessoryType_Classic, previous)) return classic;
  return remote;
}
// Port 0 for the GameCube test, the player's port for the Classic one.
const char* Action(const char* gc, const char* classic, const char* remote) {
  return Picture(0, PlayerPort(), false, gc, classic, remote);
}
// Both tests look at the player's own port, unlike Action(), which looks for the GameCube
// controller on port 0.
const char* Current(const char* gc, const char* classic, const char* remote) {
  return Picture(PlayerPort(), PlayerPort(), false, gc, classic, remote);
}
// Asks for the previous activity instead of the present one, and on port 0 for both accessories,
// whatever port the player uses.
const char* Previous(const char* gc, const char* classic, const char* remote) {
  return Picture(0, 0, true, gc, classic, remote);
}

// --- The variables ---------------------------------------------------------------------------------

const char* var_text_ActivePad() { return "P?"; }

// Only the total is rounded, not each exercise: three exercises of 0.4 add up to 1.2 and show "1".
// With no exercises in the session the text is "0".
const char* var_text_Calories() {
  static char buf[8];
  zFitnessServices& f = zServices::Fitness();
  float sum = 0.0f;
  for (int i = 0; i < f.SessionExerciseCount(); ++i) sum += f.SessionCalories(i);
  return Format(buf, "%.0f", static_cast<double>(sum));
}

// Month comes first in the North American region and day first elsewhere: 5 March 2026 reads
// "3/5/2026" or "5/3/2026". Nothing is padded with zeros, and the longest usual form, such as
// "12/31/2026", takes 11 of the 12 bytes with its terminator.
const char* var_text_Date() {
  static char buf[12];
  xDate today;
  GetToday(&today);
  if (zMainIsNorthAmericanRegion())
    return Format(buf, "%d/%d/%d", static_cast<int>(today.month), static_cast<int>(today.day), today.year);
  return Format(buf, "%d/%d/%d", static_cast<int>(today.day), static_cast<int>(today.month), today.year);
}

// Works like var_text_Calories, but adds up the session's scores and does so in double precision.
const char* var_text_DorvinPoints() {
  static char buf[8];
  zFitnessServices& f = zServices::Fitness();
  double sum = 0.0;
  for (int i = 0; i < f.SessionExerciseCount(); ++i) sum += f.SessionScore(i);
  return Format(buf, "%.0f", sum);
}

// "P<n>: current/maximum" of a player's combat; empty without the player.
template <int N>
const char* Health() {
  // Each N is a separate instantiation with its own buffer, so the texts of the four players can
  // be held at the same time.
  static char buf[32];
  zNetPlayer* p = zPlayerAt(N);
  const zCombat* c = p ? p->GetCombat() : nullptr;
  // A missing player and a player without combat both end here. The buffer is rewritten as empty
  // so that an earlier health text does not linger in it.
  if (!c) return Format(buf, "%s", "");
  // N counts from 0 and the label from 1: Health<0> with 75 of 100 points gives "P1:
  // 75.00/100.00".
  return Format(buf, "P%d: %.2f/%.2f", N + 1, static_cast<double>(c->currentHitPoints),
                static_cast<double>(c->maximumHitPoints));
}
const char* var_text_HealthP1() { return Health<0>(); }
const char* var_text_HealthP2() { return Health<1>(); }
const char* var_text_HealthP3() { return Health<2>(); }
const char* var_text_HealthP4() { return Health<3>(); }

const char* var_text_MCMaxSpace() {
  static char buf[32];
  return Format(buf, "%d", 24);
}
const char* var_text_MCMinSpace() {
  static char buf[32];
  return Format(buf, "%d", 6);
}
// Shows the port counted from 1. When no pad is in the missing state, port is -1 and the text
// becomes "0"; a pad missing on port 0 gives "1".
const char* var_text_MissingPad() {
  static char buf[12];
  int slot = 0;
  // xTRCPadFindFirstPadState fills in slot, so the port may be looked up only after it has
  // reported a match.
  const int port = xTRCPadFindFirstPadState(slot, TRC_PadStateMissingDuringGameplay) ? xTRCPadGetPadPort(slot) : -1;
  return Format(buf, "%d", 1 + port);
}

const char* var_text_PlayerPosition() {
  static char buf[48];
  zNetPlayer* p = zPlayerAt(0);
  if (!p) return Format(buf, "%s", "");
  // The casts cut towards zero instead of rounding: (12.9, -0.5, 3.2) reads "12,0,3".
  const xVec3& at = p->GetPosition();
  return Format(buf, "%d,%d,%d", static_cast<int>(at.x), static_cast<int>(at.y), static_cast<int>(at.z));
}

const char* var_text_ProgramPercent() {
  static char buf[8];
  // The doubled percent sign prints a single one, so 42.4 reads "42%".
  return Format(buf, "%.0f%%", static_cast<double>(zServices::Fitness().ProgramPercent()));
}

const char* var_text_TrophyError() {
  static char buf[32];
  return Format(buf, "%x", 24);
}

// Returns an image tag rather than a finished picture name. It reads the same flag as
// var_text_UICancelImage, so the accept and cancel pictures flip together.
const char* var_text_UIAcceptImage() {
  return globals.acceptButtonFlipped ? "{i:UI_ACCEPT_IMAGE_FLIPPED}" : "{i:UI_ACCEPT_IMAGE_DEFAULT}";
}
const char* var_text_UICancelImage() {
  return globals.acceptButtonFlipped ? "{i:UI_CANCEL_IMAGE_FLIPPED}" : "{i:UI_CANCEL_IMAGE_DEFAULT}";
}
// Looks for both accessories on port 0, so the player's port plays no part here.
const char* var_text_UIskipText() {
  return Picture(0, 0, false, "{i:MNU_NAVHELP_SUBTITLES_BINK_GC}", "{i:MNU_NAVHELP_SUBTITLES_BINK_CC}",
                 "{i:MNU_NAVHELP_SUBTITLES_BINK_R}");
}
// An action's picture can show a different letter on each device: jump is A on GameCube, B on
// Classic and A on the remote. The getters that use Current() keep one letter for all three
// devices.
const char* var_text_UIWiiActionJump() {
  return Action("{i:IMG_BUTTON_A_GC}", "{i:IMG_BUTTON_B_C}", "{i:IMG_BUTTON_A_R}");
}
const char* var_text_UIWiiActionShot() {
  return Action("{i:IMG_BUTTON_B_GC}", "{i:IMG_BUTTON_X_C}", "{i:IMG_BUTTON_B_R}");
}
const char* var_text_UIWiiActionSlam() {
  return Action("{i:IMG_BUTTON_Y_GC}", "{i:IMG_BUTTON_Y_C}", "{i:IMG_BUTTON_X_R}");
}
const char* var_text_UIWiiActionSpin() {
  return Action("{i:IMG_BUTTON_X_GC}", "{i:IMG_BUTTON_A_C}", "{i:IMG_BUTTON_Y_R}");
}
const char* var_text_UIWiiCurrentA() {
  return Current("{i:IMG_BUTTON_A_GC}", "{i:IMG_BUTTON_A_C}", "{i:IMG_BUTTON_A_R}");
}
const char* var_text_UIWiiCurrentB() {
  return Current("{i:IMG_BUTTON_B_GC}", "{i:IMG_BUTTON_B_C}", "{i:IMG_BUTTON_B_R}");
}
const char* var_text_UIWiiCurrentBigA() {
  return Current("{i:IMG_BUTTON_A_BIG_GC}", "{i:IMG_BUTTON_A_BIG_C}", "{i:IMG_BUTTON_A_BIG_R}");
}
// Serves two rows of the table, UIWiiCurrentLeftStick and UIWiiLeftStickText, so a change here
// shows under both names.
const char* var_text_UIWiiLeftStickText() {
  return Action("{i:IMG_BUTTON_LS_GC}", "{i:IMG_BUTTON_LS_C}", "{i:IMG_BUTTON_LS_R}");
}
const char* var_text_UIWiiCurrentMinus() {
  return Action("{i:IMG_BUTTON_MINUS_GC}", "{i:IMG_BUTTON_MINUS_C}", "{i:IMG_BUTTON_MINUS_R}");
}
const char* var_text_UIWiiCurrentOne() {
  return Action("{i:IMG_BUTTON_Y_GC}", "{i:IMG_BUTTON_Y_C}", "{i:IMG_BUTTON_Y_R}");
}
const char* var_text_UIWiiCurrentX() {
  return Current("{i:IMG_BUTTON_X_GC}", "{i:IMG_BUTTON_X_C}", "{i:IMG_BUTTON_X_R}");
}
const char* var_text_UIWiiCurrentY() {
  return Current("{i:IMG_BUTTON_Y_GC}", "{i:IMG_BUTTON_Y_C}", "{i:IMG_BUTTON_Y_R}");
}
const char* var_text_UIWiiPreviousA() {
  return Previous("{i:IMG_BUTTON_A_GC}", "{i:IMG_BUTTON_A_C}", "{i:IMG_BUTTON_A_R}");
}
const char* var_text_UIWiiPreviousB() {
  return Previous("{i:IMG_BUTTON_B_GC}", "{i:IMG_BUTTON_B_C}", "{i:IMG_BUTTON_B_R}");
}
const char* var_text_UIWiiPreviousLeftStick() {
  return Previous("{i:IMG_BUTTON_LS_GC}", "{i:IMG_BUTTON_LS_C}", "{i:IMG_BUTTON_LS_R}");
}
const char* var_text_UIWiiPreviousX() {
  return Previous("{i:IMG_BUTTON_X_GC}", "{i:IMG_BUTTON_X_C}", "{i:IMG_BUTTON_X_R}");
}
const char* var_text_UIWiiPreviousY() {
  return Previous("{i:IMG_BUTTON_Y_GC}", "{i:IMG_BUTTON_Y_C}", "{i:IMG_BUTTON_Y_R}");
}

// The exercise index counts from 0 and the text from 1, so the first exercise reads "1".
const char* var_text_UTMCurrentExercise() {
  static char buf[8];
  return Format(buf, "%d", 1 + zServices::Fitness().DisplayCurExerciseInSession());
}
const char* var_text_UTMNumExercises() {
  static char buf[8];
  return Format(buf, "%d", zServices::Fitness().DisplayNumExercisesInSession());
}
const char* var_text_UTMTimeToNextScreen() {
  static char buf[32];
  return Format(buf, "%d", zServices::Fitness().HudTimeToNextScreen());
}

const char* var_text_UTMTrainerName() {
  const zPlayerCustomization::Master* master = zPlayerCustomization::GetMaster();
  // Each link of the chain may be null: the master, the trainer of the current preset, its asset
  // and the description text. Any gap leaves name null and the fallback string is returned.
  // Otherwise the result points at the asset's own text, not at a buffer of this getter.
  const zPlayerCustomization::Trainer* trainer =
      master ? master->GetTrainer(zPlayerCustomization::GetExercisePreset().trainer) : nullptr;
  const char* name = trainer && trainer->asset ? trainer->asset->Description.Get() : nullptr;
  return name ? name : "fix me!!";
}

const char* var_text_WinningScore() {
  static char buf[32];
  return buf;
}

// Measures the text without its terminator. Being constexpr, it lets the name lengths in the table
// be worked out at compile time from the literals.
constexpr substr Name(const char* text) {
  u32 n = 0;
  while (text[n]) ++n;
  return substr{text, n};
}

}  // namespace

// find_var does a binary search here, so a new row must go at its place in icompare's order, and
// kVarCount must grow with it. Case is ignored, which is why UIskipText stands before the UIWii
// rows. A misplaced row could make lookups miss it or its neighbours.
const var_type vars[kVarCount] = {
    {Name("ActivePad"), var_text_ActivePad},
    {Name("Calories"), var_text_Calories},
    {Name("Date"), var_text_Date},
    {Name("DorvinPoints"), var_text_DorvinPoints},
    {Name("HealthP1"), var_text_HealthP1},
    {Name("HealthP2"), var_text_HealthP2},
    {Name("HealthP3"), var_text_HealthP3},
    {Name("HealthP4"), var_text_HealthP4},
    {Name("MCMaxSpace"), var_text_MCMaxSpace},
    {Name("MCMinSpace"), var_text_MCMinSpace},
    {Name("MissingPad"), var_text_MissingPad},
    {Name("PlayerPosition"), var_text_PlayerPosition},
    {Name("ProgramPercent"), var_text_ProgramPercent},
    {Name("TrophyError"), var_text_TrophyError},
    {Name("UIAcceptImage"), var_text_UIAcceptImage},
    {Name("UICancelImage"), var_text_UICancelImage},
    {Name("UIskipText"), var_text_UIskipText},
    {Name("UIWiiActionJump"), var_text_UIWiiActionJump},
    {Name("UIWiiActionShot"), var_text_UIWiiActionShot},
    {Name("UIWiiActionSlam"), var_text_UIWiiActionSlam},
    {Name("UIWiiActionSpin"), var_text_UIWiiActionSpin},
    {Name("UIWiiCurrentA"), var_text_UIWiiCurrentA},
    {Name("UIWiiCurrentB"), var_text_UIWiiCurrentB},
    {Name("UIWiiCurrentBigA"), var_text_UIWiiCurrentBigA},
    {Name("UIWiiCurrentLeftStick"), var_text_UIWiiLeftStickText},
    {Name("UIWiiCurrentMinus"), var_text_UIWiiCurrentMinus},
    {Name("UIWiiCurrentOne"), var_text_UIWiiCurrentOne},
    {Name("UIWiiCurrentX"), var_text_UIWiiCurrentX},
    {Name("UIWiiCurrentY"), var_text_UIWiiCurrentY},
    {Name("UIWiiLeftStickText"), var_text_UIWiiLeftStickText},
    {Name("UIWiiPreviousA"), var_text_UIWiiPreviousA},
    {Name("UIWiiPreviousB"), var_text_UIWiiPreviousB},
    {Name("UIWiiPreviousLeftStick"), var_text_UIWiiPreviousLeftStick},
    {Name("UIWiiPreviousX"), var_text_UIWiiPreviousX},
    {Name("UIWiiPreviousY"), var_text_UIWiiPreviousY},
    {Name("UTMCurrentExercise"), var_text_UTMCurrentExercise},
    {Name("UTMNumExercises"), var_text_UTMNumExercises},
    {Name("UTMTimeToNextScreen"), var_text_UTMTimeToNextScreen},
    {Name("UTMTrainerName"), var_text_UTMTrainerName},
    {Name("WinningScore"), var_text_WinningScore},
};

// Halves the range on each pass. For "date" the probes are rows 19 (UIWiiActionSlam), 9
// (MCMinSpace), 4 (HealthP1), 1 (Calories) and 2 (Date), where icompare returns 0.
const var_type* find_var(const substr& name) {
  int lo = 0, hi = kVarCount - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = icompare(name, vars[mid].name);
    if (c == 0) return &vars[mid];
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  // The range has become empty, so no row has this name.
  return nullptr;
}

// Runs the getter on each call, so the text reflects the state at that moment; nothing is cached
// between calls.
const char* var_text(const substr& name) {
  const var_type* v = find_var(name);
  return v ? v->get_text() : nullptr;
}

void parse_tag_var(xtextbox::jot& j, const xtextbox&, const xtextbox&, const xtextbox::split_tag& tag) {
  // For {var:Date} the action is ":" and the value "Date". A tag of another form returns before j
  // is touched.
  if (tag.action.size != 1 || tag.action.text[0] != ':' || tag.value.size <= 1) return;
  const char* text = var_text(tag.value);
  // The jot receives the getter's pointer itself, not a copy, so it refers to the static buffer or
  // literal. For an unknown name it is null, the size stays 0 and no flag is set.
  j.context = const_cast<char*>(text);
  j.context_size = 0;
  if (!text) return;
  j.context_size = 0xFC00;
  j.flag |= xtextbox::kInsert | xtextbox::kDynamic;
}

void var_init() {
  // Static, so the tag description that is passed by address still exists after this function
  // returns.
  static const xtextbox::tag_type kVarTag = {substr{"var", 3}, &parse_tag_var, nullptr, nullptr};
  xtextbox::register_tags(&kVarTag, 1);
}

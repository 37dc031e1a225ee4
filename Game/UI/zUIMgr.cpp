/*
 * Keeps one array of the scene's UI elements, sorted from nearest to deepest, and runs their
 * set-up, update, drawing and exit through it. zUIMgrInit refills the list from the scene, sorts
 * it, then sets up and resets the elements. An update works out anew whether the UI is active;
 * once no element qualifies, later updates stop early until zUIMgrSignalActive or a reset sets
 * uiAnyActive again. Only the first uiElementCount slots count, and adding or removing an element
 * leaves the order to a later zUIMgrUpdateOrder.
 */
#include "Game/UI/zUIMgr.h"

#include "Core/x/xstransvc.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/App/zServices.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/UI/zUI.h"
#include "Game/UI/zUIText.h"
#include "Platform/OS/OS.h"

#include <utility>

namespace UIMgr {
zUI* uiElements[zUIMgrMaxElements] = {};
int uiElementCount = 0;
bool uiAnyActive = true;
bool pauseEnabled = true;
u32 activeUIPads = 0xFFFFFFFFu;
float padDisabledTimer[4] = {};
bool noPressStart = false;
bool returningToTitle = false;
bool uiDisabledWhenPadMissing = false;
}  // namespace UIMgr

bool zSystemUIShowingChanged = false;

using namespace UIMgr;

namespace {

constexpr int kMgrPorts = 4;
constexpr float kPointerLockOut = 2.0f;
constexpr u16 kMgrLanguageKorean = 18;
constexpr int kInsertionRun = 7;

// The scene collects its elements type by type in this order.
constexpr u32 kElementTypes[] = {
    Util::RTTID_UI_Text,     Util::RTTID_UI_Image,      Util::RTTID_UI_Model,        Util::RTTID_UI_Box,
    Util::RTTID_UI_User_String, Util::RTTID_UI_Controller, Util::RTTID_ScaleformPlayer,
};

// Negative: a before b.
int Compare(zUI* a, zUI* b) {
  // With only b null this gives 1 - 0 = 1, which puts b first; two nulls give 0.
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  const float za = a->current.position.z, zb = b->current.position.z;
  if (za > zb) return 1;
  if (za < zb) return -1;
  const u64 ka = a->GetSortKey(), kb = b->GetSortKey();
  if (ka > kb) return -1;
  if (ka < kb) return 1;
  // Elements equal in depth and key may change places between sorts, as the quicksort below is not
  // stable.
  return 0;
}

void InsertionSort(zUI** a, int n) {
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && Compare(a[j - 1], a[j]) > 0; --j) std::swap(a[j - 1], a[j]);
}

// In place; runs of at most kInsertionRun elements are finished by insertion.
void QuickSort(zUI** a, int n) {
  while (n > kInsertionRun) {
    // Median of three into a[0] as the pivot.
    const int mid = n / 2;
    if (Compare(a[mid], a[0]) < 0) std::swap(a[mid], a[0]);
    if (Compare(a[n - 1], a[0]) < 0) std::swap(a[n - 1], a[0]);
    if (Compare(a[n - 1], a[mid]) < 0) std::swap(a[n - 1], a[mid]);
    // The samples now stand in order, a[0] <= a[mid] <= a[n - 1], so this brings the median to the
    // front and leaves an element no smaller than the pivot at the end.
    std::swap(a[0], a[mid]);
    zUI* pivot = a[0];
    int i = 0, j = n;
    for (;;) {
      do ++i;
      while (i < n && Compare(a[i], pivot) < 0);
      // Needs no bound: the pivot itself waits in a[0], compares equal and stops j there at the
      // latest.
      do --j;
      while (Compare(a[j], pivot) > 0);
      if (i >= j) break;
      std::swap(a[i], a[j]);
    }
    std::swap(a[0], a[j]);
    // The smaller side by recursion, the larger by the loop.
    const int left = j, right = n - j - 1;
    // A recursive call gets less than half of n, so a full list of 512 elements needs fewer than
    // ten nested calls.
    if (left < right) {
      QuickSort(a, left);
      a += j + 1;
      n = right;
    } else {
      QuickSort(a + j + 1, right);
      n = left;
    }
  }
  InsertionSort(a, n);
}

bool Append(zUI* element) {
  if (uiElementCount >= zUIMgrMaxElements) {
    OSReport("zUIMgr: the UI list holds %d elements; element %016llx is refused\n", zUIMgrMaxElements,
             static_cast<unsigned long long>(element ? element->id : 0));
    return false;
  }
  uiElements[uiElementCount++] = element;
  return true;
}

// Korean text is drawn light grey where the motions fade to the game's blue.
void PatchMotionColoursForKorean() {
  if (!IsSubSetOfLanguage(xSTGetLocalizationEnum(), kMgrLanguageKorean)) return;
  for (int i = 0;; ++i) {
    World::EntityHandleBase* h = xSTFindHandleByType(Util::RTTID_UI_Motion, i);
    if (!h) break;
    auto* m = static_cast<Vuva::UI_Motion*>(h->BlobData());
    if (!m) continue;
    for (u32 c = 0; c < m->cmdCount; ++c) {
      Vuva::UIMotionCommandAsset* cmd = m->Command(c);
      if (cmd->type != Vuva::UIMotionCommandAsset::Colour) continue;
      // Two RGB triples are tested, at bytes 0 and 3: 95, 197, 255 becomes 223, 223, 223. The
      // asset's own data is rewritten, so a second pass finds nothing more to change.
      for (int at = 0; at < 6; at += 3) {
        u8* rgb = cmd->data + at;
        if ((rgb[0] == 95 || rgb[0] == 97) && rgb[1] == 197 && rgb[2] == 255) rgb[0] = rgb[1] = rgb[2] = 223;
      }
    }
  }
}

}  // namespace

void zUIMgrInit(zScene* scene) {
  // Chooses the language's text scale before any element is set up or laid out.
  zUITextInitSystem();
  uiElementCount = 0;
  if (scene) {
    for (u32 type : kElementTypes)
      for (xBase* o = scene->baseInfo[type].entz.head; o; o = zSceneObjectList::Next(o))
        if (auto* ui = dynamic_cast<zUI*>(o)) Append(ui);
  }
  PatchMotionColoursForKorean();
  zUIMgrUpdateOrder();
  for (int i = 0; i < uiElementCount; ++i) uiElements[i]->DoSetup();
  zUIMgrReset();
}

void zUIMgrReset() {
  for (int i = 0; i < uiElementCount; ++i) uiElements[i]->Reset();
  uiAnyActive = true;
  pauseEnabled = true;
}

void zUIMgrUpdate(float dt) {
  // The timers run down ahead of the early return below, so a pointer lock ends on time even while
  // the UI is idle.
  for (float& t : padDisabledTimer)
    if (t > 0.0f) t -= dt;
  zSystemUIShowingChanged = false;
  if (globals.sceneCur && globals.sceneCur->sceneID == kMenuSceneID) returningToTitle = false;
  if (!uiAnyActive) return;
  // Copies all focus flags before the first DoUpdate, so that a focus one element's update gives
  // to another still differs from lastFocus.
  for (int i = 0; i < uiElementCount; ++i) uiElements[i]->lastFocus = uiElements[i]->focus;
  zUI::ResetAllowPadActivationThisFrame();
  zUI::bAllowSelectInput = !globals.runningCinematic && !globals.runningCameraFly && zSceneIsNotFading();
  // Cleared before the loop, so that a zUIMgrSignalActive call made during an update is kept.
  uiAnyActive = false;
  // The count is read again each time: an update may add or remove elements.
  for (int i = 0; i < uiElementCount; ++i) {
    zUI* e = uiElements[i];
    if (!xBaseIsEnabled(e) || !(e->focus || e->visible || e->motion)) continue;
    e->DoUpdate(dt);
    uiAnyActive = true;
  }
}

void zUIMgrRender() {
  constexpr u16 kDrawnInCinematics = 0x8;
  // Running from the end of the list to the front draws the deepest elements first, and nearer
  // ones cover them.
  for (int i = uiElementCount - 1; i >= 0; --i) {
    zUI* e = uiElements[i];
    if (!e || !e->visible) continue;
    if (globals.runningCinematic && !(e->baseFlags & kDrawnInCinematics)) continue;
    if ((e->current.color & 0xFF) == 0 || e->IsForceHDR()) continue;
    e->DoRender();
  }
}

// Leaves the list filled; the next zUIMgrInit empties it by setting the count to 0.
void zUIMgrExit(zScene*) {
  for (int i = 0; i < uiElementCount; ++i) uiElements[i]->DoExit();
}

void zUIMgrUpdateOrder() { zUIMgrSortList(uiElements, uiElementCount); }

void zUIMgrSortList(zUI** list, int n) {
  if (list && n > 1) QuickSort(list, n);
}

// Hands out the live array, not a copy; the count goes stale with the next element added or
// removed.
void zUIMgrGetUIElementList(zUI**& list, int& count) {
  list = uiElements;
  count = uiElementCount;
}

void zUIMgrAddElement(zUI* element) { Append(element); }

void zUIMgrRemoveElement(zUI* element) {
  for (int i = uiElementCount - 1; i >= 0; --i) {
    if (uiElements[i] != element) continue;
    // The last element fills the gap, which can break the drawing order until the next sort: A B C
    // D without B becomes A D C.
    uiElements[i] = uiElements[uiElementCount - 1];
    uiElements[--uiElementCount] = nullptr;
    return;
  }
}

void zUIMgrSignalActive() { uiAnyActive = true; }
void zUIMgrEnablePause(bool enable) { pauseEnabled = enable; }
void zUIMgrSetActivePadMask(u32 mask) { activeUIPads = mask; }
u32 zUIMgrGetActivePadMask() { return activeUIPads; }

void zUIMgrResetDisabledPointerTimer(int port) {
  // Starts the full two seconds again instead of adding to what is left.
  if (port >= 0 && port < kMgrPorts) padDisabledTimer[port] = kPointerLockOut;
}

bool zUIMgrIsPointerDisabled(u32 portMask) { return (zUIMgrGetPointerDisabled() & portMask) != 0; }

u32 zUIMgrGetPointerDisabled() {
  u32 mask = 0;
  // Timers running on ports 0 and 2 give 1 | 4 = 5.
  for (int p = 0; p < kMgrPorts; ++p)
    if (padDisabledTimer[p] > 0.0f) mask |= 1u << p;
  return mask;
}

bool zUIMgrIsStickDisabled(u32) { return false; }

void zUIMgrResetForTests() {
  for (zUI*& e : uiElements) e = nullptr;
  uiElementCount = 0;
  uiAnyActive = true;
  pauseEnabled = true;
  activeUIPads = 0xFFFFFFFFu;
  for (float& t : padDisabledTimer) t = 0.0f;
  noPressStart = false;
  returningToTitle = false;
  uiDisabledWhenPadMissing = false;
  zSystemUIShowingChanged = false;
}

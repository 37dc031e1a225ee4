/*
 * Keeps one 16-bit mask of free slots for each of two lists and passes changes on to a movie when
 * the scene has one. CreateObjective claims the lowest free bit and returns its number, which the
 * caller hands back to SetObjectiveState and Announce; setting the removed state frees the bit
 * again. The masks are updated whether or not a movie exists, so slot numbers stay valid without
 * one. SceneSetup must run before the movie can be reached, and Clear returns everything to the
 * empty state.
 */
#include "Game/World/zObjectiveScreen.h"

#include "Engine/Scaleform/SFWrap.h"
#include "Game/Scene/zScene.h"
#include "Game/UI/zScaleform.h"
#include "Game/World/zObjective.h"
#include "Platform/GFx/GFxValue.h"
#include "Platform/OS/OS.h"

zObjectiveScreen* zObjectiveScreen::Get() {
  static zObjectiveScreen instance;
  return &instance;
}

// A set bit means a free slot, so 0xFFFF frees all 16 slots of a list.
void zObjectiveScreen::Clear() {
  for (ObjectiveList& l : objectives) l = ObjectiveList{};
  for (u16& free : FreeSlots) free = 0xFFFF;
  scaleformPlayer = nullptr;
}

void zObjectiveScreen::SceneSetup() {
  Clear();
  // The cast gives null when the named object is missing or is no movie, which the other methods
  // test for.
  scaleformPlayer = dynamic_cast<zScaleform*>(zSceneFindObject(kMovieName));
}

void zObjectiveScreen::SceneExit() { Clear(); }

u8 zObjectiveScreen::CreateObjective(u8 list, u8 iconFrame, u8 successCountMax, const char* text,
                                     const char* hintText, zObjective* objective) {
  if (list >= kNumLists) return kNoSlot;
  ObjectiveList& l = objectives[list];
  if (objective && l.count < kSlotsPerList) {
    // Duplicates are found by asset id, so two objects made from the same record count as one.
    for (u32 i = 0; i < l.count; ++i) {
      const zObjective* o = l.entries[i];
      if (o && o->objectiveAsset && objective->objectiveAsset &&
          o->objectiveAsset->icon.base.id == objective->objectiveAsset->icon.base.id)
        return kNoSlot;
    }
  }
  u8 n = kNoSlot;
  for (int i = 0; i < kSlotsPerList; ++i) {
    if (FreeSlots[list] & (1u << i)) {
      n = static_cast<u8>(i);
      break;
    }
  }
  if (n == kNoSlot) return kNoSlot;
  // With the mask at 0xFFFC, slots 0 and 1 are taken: the search gives 2 and the mask becomes
  // 0xFFF8.
  FreeSlots[list] = static_cast<u16>(FreeSlots[list] & ~(1u << n));
  if (objective && l.count < kSlotsPerList) l.entries[l.count++] = objective;
  if (scaleformPlayer) {
    if (!scaleformPlayer->IsPlaying()) scaleformPlayer->Play();
    GFxValue args[6] = {GFxValue(static_cast<double>(list)),        GFxValue(static_cast<double>(n)),
                        GFxValue(static_cast<double>(iconFrame)),   GFxValue(static_cast<double>(successCountMax)),
                        GFxValue(text ? text : ""),                 GFxValue(hintText ? hintText : "")};
    Scaleform::SFWrap_InvokeASFunc(scaleformPlayer, "CreateObjective", 6, args);
    OSReport("Objective screen: \"%s\" shown in list %u, slot %u, with icon frame %u\n", text ? text : "",
             static_cast<unsigned>(list), static_cast<unsigned>(n), static_cast<unsigned>(iconFrame));
  }
  return n;
}

void zObjectiveScreen::SetObjectiveState(u8 list, u8 slot, eObjectiveState state, u8 count, u8 countMax) {
  // A slot of 255 from a failed CreateObjective ends here, before it could be used as a shift.
  if (list >= kNumLists || slot >= kSlotsPerList) return;
  if (state == eObjectiveState_Removed) FreeSlots[list] = static_cast<u16>(FreeSlots[list] | (1u << slot));
  if (scaleformPlayer) {
    int args[5] = {list, slot, state, count, countMax};
    Scaleform::SFWrap_InvokeASFunc(scaleformPlayer, "SetObjectiveState", 5, args);
  }
}

void zObjectiveScreen::Announce(u8 list, u8 slot, bool added, bool progress, bool completed, bool hint) {
  if (list >= kNumLists || !scaleformPlayer) return;
  int args[6] = {list, slot, added, progress, completed, hint};
  Scaleform::SFWrap_InvokeASFunc(scaleformPlayer, "AnnounceObjective", 6, args);
}

// Overlay animation sets: animations a character plays on top of its main
// animation through a tree of blend nodes (gestures, lip shapes, mostly
// voice-over lines with their sounds and subtitles), in groups (all, or the
// voice-over group). Players and NPCs own one and trigger it by animation id.
//
//   set->Setup();                                   // scene set-up (type 89)
//   set->PlayOverlayAnimation(id, npc, true, -1.0f, false, false, 0.15f, 0.15f);
//   set->StopOverlayAnimationGroup(eOverlayGroup_VoiceOver, npc);
//
// A voice-over played with its sounds shows its subtitle for as long as the
// longest of the events its multi-instance sounds play for the character
// (the audio kit tells their lengths); when none tells one, the line is not
// shown. The operations are virtual so characters' tests can stand in for a
// set. Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Entities/AnimNodeInstance.h"
#include "Engine/Schema/Schema.h"
#include "Game/Effects/zAnimFX.h"

class xEnt;

enum eOverlayGroup : u32 { eOverlayGroup_All = 0, eOverlayGroup_VoiceOver = 1 };

namespace Vuva {

// A child's group; a voice-over line has a priority and a time-out.
struct uOverlayGroup {
  BE<u32> type;  // eOverlayGroup
  BE<u32> priority;
  BE<float> timeout;
};
static_assert(sizeof(uOverlayGroup) == 12);

// One overlay animation (48 bytes).
struct BlendChild {
  BE<u32> Name;  // the animation id
  uOverlayGroup Group;
  BE<s32> Priority;
  Pointer32<const char> Subtitle;
  BE<u64> subtitlesID;  // a subtitles asset, or 0
  Schema::Array<AnimSoundFXM> Sounds;
  Schema::Array<u8> VFX;
};
static_assert(sizeof(BlendChild) == 48 && offsetof(BlendChild, Priority) == 16 &&
              offsetof(BlendChild, Subtitle) == 20 && offsetof(BlendChild, subtitlesID) == 24 &&
              offsetof(BlendChild, Sounds) == 32 && offsetof(BlendChild, VFX) == 40);

// A sub-state's root blend node (16 bytes).
struct OverlaySubstate {
  BE<u64> BlendNode;
  u8 rest[8];
};
static_assert(sizeof(OverlaySubstate) == 16);

struct OverlayAnimationSet {
  BE<u64> RootBlendNode;
  Schema::Array<OverlaySubstate> RootBlendNodeSubstates;
  Schema::Array<BlendChild> Animations;

  // The type's factory: the entity as a scripted object.
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(OverlayAnimationSet) == 24);

extern const Schema::Record kBlendChildRecord;
extern const Schema::Record kOverlayAnimationSetRecord;

}  // namespace Vuva

class OverlayAnimationSetEntity : public World::xJQEntity {
 public:
  explicit OverlayAnimationSetEntity(World::EntityHandleBase* handle,
                                     const Vuva::OverlayAnimationSet* asset = nullptr);

  // The trees from their blend nodes (none for a node not loaded).
  void Setup();
  // The trees torn down, then the entity's own end.
  void Deactivate() override;

  // Makes the main root the active one and answers it.
  World::AnimRootNodeInstance* GetRootNode();
  virtual bool OverlayAnimExists(u32 id) const;
  virtual bool IsOverlayAnimVO(u32 id) const;
  virtual bool OverlayAnimIsPlaying(xEnt* ent, u32 id) const;
  // Outputs cleared; for a voice-over child its first sound's object, its
  // priority and time-out. False when the set has no such child.
  virtual bool GetOverlayAnimVOData(u32 id, u64& sound, s32& priority, float& timeOut, bool& isVO) const;
  virtual void PlayOverlayAnimation(u32 id, xEnt* ent, bool playSounds, float voTime, bool mirrored, bool loop,
                                    float fadeIn, float fadeOut);
  virtual void StopOverlayAnimationGroup(eOverlayGroup group, xEnt* ent);
  virtual void OverlayVOHasFinished(u32 id, xEnt* ent);
  // The scene sound object's event for the entity (Play, StopPlay, KeyOff, Stop).
  static void SendSoundEvent(xEnt* ent, u64 uid, u8 sendEvent);
  // The overlay set entity of a loaded asset, or null.
  static OverlayAnimationSetEntity* Find(u64 uid);

  const Vuva::OverlayAnimationSet* m_asset = nullptr;
  World::AnimRootNodeInstance m_animRoot;
  World::AnimRootNodeInstance* m_animRootSub = nullptr;  // one per sub-state entry
  World::AnimRootNodeInstance* m_activeAnimRoot = &m_animRoot;
  bool hasSetup = false;

 private:
  // The index of the child with that id, or -1.
  int ChildIndex(u32 id) const;
  const Vuva::BlendChild* Child(u32 id) const;
  u32 SubstateCount() const;
  void TearDown();
};

// What a character with a main and a sub set asks of them. The set of the
// two holding the animation, the main one first; null when neither does.
OverlayAnimationSetEntity* OverlaySetHolding(OverlayAnimationSetEntity* main, OverlayAnimationSetEntity* sub, u32 id);
// The voice-over data of the animation from the main set, else from the sub
// set; answers the set looked in last.
OverlayAnimationSetEntity* OverlayVOLookup(OverlayAnimationSetEntity* main, OverlayAnimationSetEntity* sub, u32 id,
                                           u64& sound, s32& priority, float& timeOut, bool& isVO);
// The group stopped on the main set and on the sub set, each when present.
void OverlayStopGroup(OverlayAnimationSetEntity* main, OverlayAnimationSetEntity* sub, u32 group, xEnt* ent);

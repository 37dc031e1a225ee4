/*
 * Turns a loaded overlay set into an entity that plays its animations by id, with their sounds and
 * subtitles. Create builds the entity around the asset, and Setup then builds the main blend tree
 * and one tree per sub-state. An animation's position in the asset's Animations array is also its
 * child number in the active tree, so playing, stopping and querying first turn the id into that
 * index. TearDown undoes Setup and needs the asset still in place. The free functions at the end
 * apply these operations to a character's main and sub set.
 */
#include "Game/AI/OverlayAnimationSetEntity.h"

#include "Core/x/xEnt.h"
#include "Core/x/xSubtitles.h"
#include "Engine/Entities/AnimNode.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Sound/zSoundFX.h"

#include <cstring>

namespace Vuva {

namespace {
constinit const Schema::Field kBlendChildFields[] = {
    SCHEMA_VALUE(BlendChild, Name),
    SCHEMA_VALUE(BlendChild, Group.type),
    SCHEMA_VALUE(BlendChild, Group.priority),
    SCHEMA_VALUE(BlendChild, Group.timeout),
    SCHEMA_VALUE(BlendChild, Priority),
    SCHEMA_POINTER(BlendChild, Subtitle, Schema::Text()).When(Schema::NonZero(SCHEMA_COUNT(BlendChild, Subtitle))),
    SCHEMA_VALUE(BlendChild, subtitlesID),
    SCHEMA_ARRAY(BlendChild, Sounds, Schema::Data(sizeof(AnimSoundFXM), {}, 8)),
    SCHEMA_ARRAY(BlendChild, VFX, Schema::Opaque()),
};
constinit const Schema::Field kOverlayAnimationSetFields[] = {
    SCHEMA_VALUE(OverlayAnimationSet, RootBlendNode),
    SCHEMA_ARRAY(OverlayAnimationSet, RootBlendNodeSubstates, Schema::Data(sizeof(OverlaySubstate), {}, 8)),
    SCHEMA_ARRAY(OverlayAnimationSet, Animations, Schema::Items(kBlendChildRecord)),
};
}  // namespace

constinit const Schema::Record kBlendChildRecord = SCHEMA_RECORD(BlendChild, "BlendChild", kBlendChildFields, 8);
constinit const Schema::Record kOverlayAnimationSetRecord =
    SCHEMA_RECORD(OverlayAnimationSet, "OverlayAnimationSet", kOverlayAnimationSetFields, 8);
SCHEMA_REGISTER(kOverlayAnimationSetRecord, Schema::kTypeTable);

World::Entity* OverlayAnimationSet::Create(World::EntityHandleBase* handle, void* asset) {
  void* mem = Memory::AllocGlobalHeap(sizeof(OverlayAnimationSetEntity), Memory::GlobalHeap, eMemMgrTag_EntityMisc,
                                      false);
  if (!mem) return nullptr;
  // Zeroing has to come before the construction: done afterwards it would wipe the virtual table
  // pointer and the members the constructor sets, such as m_activeAnimRoot.
  std::memset(mem, 0, sizeof(OverlayAnimationSetEntity));
  auto* set = new (mem) OverlayAnimationSetEntity(handle, static_cast<const OverlayAnimationSet*>(asset));
  xBaseInit(set, handle);
  return set;
}

namespace {
const Util::RTTID_Registrar gOverlayRegistrar(Util::RTTID_OverlayAnimationSet, nullptr, &OverlayAnimationSet::Create);
}  // namespace

}  // namespace Vuva

namespace {

World::AnimBlendNode* BlendNodeOf(u64 uid) { return zAnimEntityOf<World::AnimBlendNode>(uid); }

const Vuva::xSubtitlesAsset* SubtitlesOf(u64 uid) {
  const auto* subtitles = zAnimEntityOf<xSubtitles>(uid);
  return subtitles ? subtitles->asset : nullptr;
}

bool IsVO(const Vuva::BlendChild& c) { return static_cast<u32>(c.Group.type) == eOverlayGroup_VoiceOver; }

void ClearSubtitle() { xSubTitlesRender(static_cast<const char*>(nullptr), -1.0f); }

void StopSounds(const Vuva::BlendChild& c, xEnt* ent) {
  for (u32 k = 0; k < c.Sounds.count; ++k)
    OverlayAnimationSetEntity::SendSoundEvent(ent, c.Sounds.data.Get()[k].SoundFX, eSendEvent_Stop);
}

}  // namespace

OverlayAnimationSetEntity::OverlayAnimationSetEntity(World::EntityHandleBase* handle,
                                                     const Vuva::OverlayAnimationSet* asset)
    : World::xJQEntity(handle), m_asset(asset) {}

u32 OverlayAnimationSetEntity::SubstateCount() const {
  return m_asset ? static_cast<u32>(m_asset->RootBlendNodeSubstates.count) : 0;
}

// Can be called again: TearDown first releases the trees of an earlier call and does nothing when
// there was none. A sub-state whose node isn't found keeps its slot without a tree, so slot i
// still matches entry i of the asset.
void OverlayAnimationSetEntity::Setup() {
  TearDown();
  if (!m_asset) return;
  if (World::AnimBlendNode* node = BlendNodeOf(m_asset->RootBlendNode)) m_animRoot.CreateTree(node);
  m_activeAnimRoot = &m_animRoot;
  const u32 subs = SubstateCount();
  if (subs > 0) {
    m_animRootSub = new World::AnimRootNodeInstance[subs];
    for (u32 i = 0; i < subs; ++i)
      if (World::AnimBlendNode* node = BlendNodeOf(m_asset->RootBlendNodeSubstates.data.Get()[i].BlendNode))
        m_animRootSub[i].CreateTree(node);
  }
  hasSetup = true;
}

void OverlayAnimationSetEntity::TearDown() {
  if (!hasSetup) return;
  // Runs from the last slot to the first, so with 3 sub-states it visits 2, 1, 0. The count comes
  // from the asset, which must therefore be the one Setup used; a null array ends the loop at
  // once.
  for (u32 i = SubstateCount(); m_animRootSub && i-- > 0;) m_animRootSub[i].DestroyTree();
  delete[] m_animRootSub;
  m_animRootSub = nullptr;
  m_animRoot.DestroyTree();
  m_activeAnimRoot = &m_animRoot;
  hasSetup = false;
}

void OverlayAnimationSetEntity::Deactivate() {
  // Must run before m_asset is cleared: with a null asset SubstateCount gives 0 and the sub-state
  // trees would be deleted without DestroyTree.
  TearDown();
  m_asset = nullptr;
  World::xJQEntity::Deactivate();
}

World::AnimRootNodeInstance* OverlayAnimationSetEntity::GetRootNode() {
  m_activeAnimRoot = &m_animRoot;
  return m_activeAnimRoot;
}

// A linear search in asset order, so the first of two children with the same id wins. A result of
// 0 or more also proves that m_asset is set, which callers rely on when they index Animations
// without another check.
int OverlayAnimationSetEntity::ChildIndex(u32 id) const {
  if (!m_asset) return -1;
  const Vuva::BlendChild* c = m_asset->Animations.data.Get();
  for (u32 i = 0; c && i < m_asset->Animations.count; ++i)
    if (static_cast<u32>(c[i].Name) == id) return static_cast<int>(i);
  return -1;
}

const Vuva::BlendChild* OverlayAnimationSetEntity::Child(u32 id) const {
  const int i = ChildIndex(id);
  return i < 0 ? nullptr : &m_asset->Animations.data.Get()[i];
}

bool OverlayAnimationSetEntity::OverlayAnimExists(u32 id) const { return ChildIndex(id) >= 0; }

bool OverlayAnimationSetEntity::IsOverlayAnimVO(u32 id) const {
  const Vuva::BlendChild* c = Child(id);
  return c && IsVO(*c);
}

bool OverlayAnimationSetEntity::OverlayAnimIsPlaying(xEnt*, u32 id) const {
  const int i = ChildIndex(id);
  return i >= 0 && m_activeAnimRoot->IsChildActive(i);
}

// The result tells whether the child exists, not whether it is a voice-over: for another kind of
// child it is true with isVO false and the other outputs 0. A voice-over without sounds leaves
// sound at 0.
bool OverlayAnimationSetEntity::GetOverlayAnimVOData(u32 id, u64& sound, s32& priority, float& timeOut,
                                                     bool& isVO) const {
  sound = 0;
  priority = 0;
  timeOut = 0.0f;
  isVO = false;
  const Vuva::BlendChild* c = Child(id);
  if (!c) return false;
  isVO = IsVO(*c);
  if (isVO) {
    if (c->Sounds.count > 0) sound = c->Sounds.data.Get()[0].SoundFX;
    priority = static_cast<s32>(static_cast<u32>(c->Group.priority));
    timeOut = c->Group.timeout;
  }
  return true;
}

void OverlayAnimationSetEntity::PlayOverlayAnimation(u32 id, xEnt* ent, bool playSounds, float voTime, bool mirrored,
                                                     bool loop, float fadeIn, float fadeOut) {
  const int index = ChildIndex(id);
  if (index < 0) return;
  const Vuva::BlendChild& c = m_asset->Animations.data.Get()[index];
  m_activeAnimRoot->PlayChild(index, loop, mirrored, fadeIn, fadeOut);

  // The caller's voTime counts only when the sounds are not played here; otherwise the measured
  // length replaces it below.
  float display = voTime;
  if (playSounds) {
    int longest = 0;
    for (u32 k = 0; k < c.Sounds.count; ++k) {
      const Vuva::AnimSoundFXM& s = c.Sounds.data.Get()[k];
      SendSoundEvent(ent, s.SoundFX, s.eSendEvent);
      // Only a Play event with an entity adds to the length, because the length is asked for by
      // the entity's id. Other events are still sent above.
      if (s.eSendEvent != eSendEvent_Play || !ent) continue;
      if (auto* sound = dynamic_cast<zSoundFXMultiple*>(zSceneFindObject(static_cast<u64>(s.SoundFX))))
        longest = std::max(longest, sound->EventLengthMs(ent->id));
    }
    // Milliseconds to seconds: lengths of 1800 and 2500 give 2.5. With no length known, -1 keeps
    // the child's own text from being shown below.
    display = longest > 0 ? static_cast<float>(longest) / 1000.0f : -1.0f;
  }
  // A subtitles asset takes precedence and is shown whatever the display time; the child's own
  // text needs a positive time and at least one character.
  if (const Vuva::xSubtitlesAsset* subtitles = SubtitlesOf(c.subtitlesID))
    xSubTitlesRender(subtitles);
  else if (display > 0.0f && c.Subtitle.Get() && c.Subtitle.Get()[0] != '\0')
    xSubTitlesRender(c.Subtitle.Get(), display);
}

// Voice-over children have their animation stopped but their sounds are left alone in both
// branches, so a caller that wants the line silent must stop its sound itself. Group 0 means every
// child here, not only those whose type is 0.
void OverlayAnimationSetEntity::StopOverlayAnimationGroup(eOverlayGroup group, xEnt* ent) {
  if (!m_asset) return;
  const Vuva::BlendChild* c = m_asset->Animations.data.Get();
  const int n = c ? static_cast<int>(m_asset->Animations.count) : 0;
  if (group == eOverlayGroup_All) {
    for (int i = 0; i < n; ++i) {
      m_activeAnimRoot->StopChild(i);
      if (!IsVO(c[i])) StopSounds(c[i], ent);
    }
    ClearSubtitle();
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (static_cast<u32>(c[i].Group.type) != group) continue;
    // Asked before StopChild, while the child can still count as active. The subtitle is cleared
    // only if a child of this group was playing, so stopping an idle group leaves another line's
    // text on screen.
    if (m_activeAnimRoot->IsChildActive(i)) ClearSubtitle();
    m_activeAnimRoot->StopChild(i);
    if (!IsVO(c[i])) StopSounds(c[i], ent);
  }
}

// Clears the subtitle for any id the set holds, but stops the animation only for a voice-over
// child; other children play on.
void OverlayAnimationSetEntity::OverlayVOHasFinished(u32 id, xEnt*) {
  const int i = ChildIndex(id);
  if (i < 0) return;
  ClearSubtitle();
  if (IsVO(m_asset->Animations.data.Get()[i])) m_activeAnimRoot->StopChild(i);
}

void OverlayAnimationSetEntity::SendSoundEvent(xEnt* ent, u64 uid, u8 sendEvent) {
  xAnimSendSoundEvent(ent, uid, sendEvent);
}

OverlayAnimationSetEntity* OverlayAnimationSetEntity::Find(u64 uid) {
  return zAnimEntityOf<OverlayAnimationSetEntity>(uid);
}

OverlayAnimationSetEntity* OverlaySetHolding(OverlayAnimationSetEntity* main, OverlayAnimationSetEntity* sub,
                                             u32 id) {
  if (main && main->OverlayAnimExists(id)) return main;
  if (sub && sub->OverlayAnimExists(id)) return sub;
  return nullptr;
}

// A set in the result doesn't mean the id was found: with a sub set present, a miss in both
// returns sub with cleared outputs. When both sets are null the result is null and the outputs are
// not written, so callers should initialise them.
OverlayAnimationSetEntity* OverlayVOLookup(OverlayAnimationSetEntity* main, OverlayAnimationSetEntity* sub, u32 id,
                                           u64& sound, s32& priority, float& timeOut, bool& isVO) {
  if (main && main->GetOverlayAnimVOData(id, sound, priority, timeOut, isVO)) return main;
  if (!sub) return main;
  sub->GetOverlayAnimVOData(id, sound, priority, timeOut, isVO);
  return sub;
}

void OverlayStopGroup(OverlayAnimationSetEntity* main, OverlayAnimationSetEntity* sub, u32 group, xEnt* ent) {
  for (OverlayAnimationSetEntity* set : {main, sub})
    if (set) set->StopOverlayAnimationGroup(static_cast<eOverlayGroup>(group), ent);
}

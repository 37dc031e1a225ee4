/*
 * Gives scripts, animation states and scene phases their control over placed sounds. An event sent
 * to a zSoundFX arrives through eventFunc at HandleEvent, which drives its one zSoundEvent handle
 * and arms or disarms the squared range that Update reads each frame to play the sound again. A
 * zSoundFXMultiple passes owner keys on to its zsam, which has to be registered by Setup and taken
 * off the list again at scene exit or destruction. The cue just looks after an FMOD music prompt.
 * zSoundFXRegisterHooks connects all this to the scene, so it has to run before a scene's set-up
 * phase.
 */
#include "Game/Sound/zSoundFX.h"

#include "Core/x/xAnimFX.h"
#include "Core/x/xBase.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Sound/zSoundWiimoteSpeakerList.h"

#include <cstddef>

namespace Vuva {

namespace {

// The padding has no entry here. It follows pos, which ends at byte 28 (16 of base and 12 of pos),
// and brings the 8-byte attach to 32, the offset the header asserts.
constinit const Schema::Field kSoundFXFields[] = {
    SCHEMA_EMBED(zSoundFXAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zSoundFXAsset, pos),
    SCHEMA_VALUE(zSoundFXAsset, attach),
    SCHEMA_EMBED(zSoundFXAsset, source, kSoundBankSourceRecord),
    SCHEMA_VALUE(zSoundFXAsset, AutoUpdateRange),
};
constinit const Schema::Field kSoundFXMultipleFields[] = {
    SCHEMA_EMBED(zSoundFXMultipleAsset, base, kxBaseAssetRecord),
    SCHEMA_EMBED(zSoundFXMultipleAsset, source, kSoundBankSourceRecord),
};
constinit const Schema::Field kSoundCueFields[] = {
    SCHEMA_EMBED(zSoundCueAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zSoundCueAsset, cueID),
    SCHEMA_EMBED(zSoundCueAsset, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Schema::Record kSoundFXRecord = SCHEMA_RECORD(zSoundFXAsset, "SoundFX", kSoundFXFields, 8);
constinit const Schema::Record kSoundFXMultipleRecord =
    SCHEMA_RECORD(zSoundFXMultipleAsset, "SoundFXMultiple", kSoundFXMultipleFields, 8);
constinit const Schema::Record kSoundCueRecord = SCHEMA_RECORD(zSoundCueAsset, "SoundCue", kSoundCueFields, 8);
SCHEMA_REGISTER(kSoundFXRecord, Schema::kTypeTable);
SCHEMA_REGISTER(kSoundFXMultipleRecord, Schema::kTypeTable);
SCHEMA_REGISTER(kSoundCueRecord, Schema::kTypeTable);

World::Entity* zSoundFXAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zSoundFX, zSoundFXAsset>(handle, asset);
}
World::Entity* zSoundFXMultipleAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zSoundFXMultiple, zSoundFXMultipleAsset>(handle, asset);
}
World::Entity* zSoundCueAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zSoundCue, zSoundCueAsset>(handle, asset);
}

static const Util::RTTID_Registrar gSoundFXRegistrar(Util::RTTID_SoundFX, nullptr, &zSoundFXAsset::Create);
static const Util::RTTID_Registrar gSoundFXMultipleRegistrar(Util::RTTID_SoundFXMultiple, nullptr,
                                                             &zSoundFXMultipleAsset::Create);
static const Util::RTTID_Registrar gSoundCueRegistrar(Util::RTTID_SoundCue, nullptr, &zSoundCueAsset::Create);

}  // namespace Vuva

namespace {

// Nothing is started or changed while the program is leaving.
bool FXLeaving() { return System::gSysForceExit || TRC::IsShutdownInProgress(); }

// Each component is converted on its own from the asset's big-endian float, so the array cannot be
// copied as raw bytes.
xVec3 AssetPosition(const Vuva::zSoundFXAsset* a) { return {a->pos[0], a->pos[1], a->pos[2]}; }

// The downcast holds because zSoundFX::Init is what installs this callback, so the receiver is a
// zSoundFX. The sender is dropped, as HandleEvent does not use it.
void SoundFXEventCB(xBase*, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zSoundFX*>(to)->HandleEvent(nullptr, event, params);
}

// The cue handles events through its links only.
void SoundCueEventCB(xBase*, xBase*, u32, Vuva::EventAny*) {}

}  // namespace

// --- zSoundFX ------------------------------------------------------------------------------------------

zSoundFX::zSoundFX(World::EntityHandleBase* handle, const Vuva::zSoundFXAsset* a) : xJQEntity(handle) { Init(a); }

void zSoundFX::Init(const Vuva::zSoundFXAsset* a) {
  xBaseInit(this, &a->base);
  asset = a;
  eventFunc = SoundFXEventCB;
}

// Looks the uid up afresh, so an attachment dropped by EntityLeaves can come back at the next
// reset. A uid of 0, an object that is not found or one that is no xJQEntity gives null, and the
// sound then plays at the asset's position.
void zSoundFX::ResetAttachedTo() {
  const u64 uid = asset->attach;
  attachedTo = uid ? dynamic_cast<World::xJQEntity*>(zSceneFindObject(uid)) : nullptr;
}

void zSoundFX::Reset() { ResetAttachedTo(); }

void zSoundFX::Setup() {
  ResetAttachedTo();
  // Retriggering starts switched off: until a play event arms the range, Update returns at once.
  autoUpdateRange2 = -1.0f;
  nextUpdateTime = 0.0f;
}

void zSoundFX::Play() {
  if (FXLeaving()) return;
  // The handle names a single event, so the previous one is stopped while the handle still refers
  // to it.
  zse.Stop(false);
  if (attachedTo) {
    zse.Play(id, asset->source, attachedTo);
  } else {
    const xVec3 at = AssetPosition(asset);
    zse.Play(id, asset->source, &at);
  }
}

bool zSoundFX::IsPlaying() const { return zse.IsPlaying(); }

void zSoundFX::Update(float dt) {
  // Written as a negated comparison so that -1, 0 and NaN all count as off. While the event plays
  // the countdown below stands still, so the delay is measured from the end of a play.
  if (globals.NoSoundFX || !(autoUpdateRange2 > 0.0f) || zse.IsPlaying()) return;
  xVec3 at;
  if (!zSoundEvent::GetSoundPosition(attachedTo, at)) at = AssetPosition(asset);
  // The count is capped because it bounds the index into sound3DListenerPosition.
  const u32 listeners = globals.sound3DListenerCount < static_cast<u32>(zGlobals::kSoundListenerPositions)
                            ? globals.sound3DListenerCount
                            : static_cast<u32>(zGlobals::kSoundListenerPositions);
  bool near = false;
  for (u32 i = 0; i < listeners && !near; ++i) {
    const xVec3& l = globals.sound3DListenerPosition[i];
    const float dx = l.x - at.x, dy = l.y - at.y, dz = l.z - at.z;
    // Compares squares to avoid a root: with a range of 10 the limit is 100, so a listener 6 away
    // (36) is near, while one exactly 10 away is not.
    near = dx * dx + dy * dy + dz * dz < autoUpdateRange2;
  }
  if (!near) {
    nextUpdateTime = 0.0f;  // the first frame in range plays at once
    return;
  }
  nextUpdateTime -= dt;
  if (nextUpdateTime <= 0.0f) {
    // Set before Play, so a play that does not get going is tried again after 0.25 s and not on
    // every frame. At 0.05 s a frame that is about five frames.
    nextUpdateTime = kRetriggerDelay;
    Play();
  }
}

// Affects later plays and the range test, which fall back to the asset's position. The event
// already sounding is let go by the event manager, a follower itself.
void zSoundFX::EntityLeaves(const World::xJQEntity* entity) {
  if (attachedTo == entity) attachedTo = nullptr;
}

void zSoundFX::HandleEvent(xBase*, u32 event, Vuva::EventAny*) {
  if (globals.NoSoundFX || FXLeaving()) return;
  switch (event) {
    case kSoundEventPlay: {
      Play();
      const float range = asset->AutoUpdateRange;
      // Squared here once for Update's distance test: 10 becomes 100. A range of 0 or less must
      // not be squared, since -5 would turn into a valid 25.
      autoUpdateRange2 = range > 0.0f ? range * range : -1.0f;
      break;
    }
    case kSoundEventStop:
      zse.Stop(false);
      // Without disarming, Update would start the sound again as soon as a listener was in range.
      autoUpdateRange2 = -1.0f;
      break;
    case kSoundEventPause:
      if (IsPlaying()) zse.Pause();
      break;
    case kSoundEventUnpause:
      if (IsPlaying()) zse.Unpause();
      break;
    case kSoundEventKeyOff:
      // The range stays armed, so once the keyed-off event has ended a nearby listener can set it
      // off again.
      zse.KeyOff();
      break;
    default:
      break;
  }
}

// --- zSoundFXMultiple ----------------------------------------------------------------------------------

zSoundFXMultiple::zSoundFXMultiple(World::EntityHandleBase* handle, const Vuva::zSoundFXMultipleAsset* a)
    : xJQEntity(handle) {
  // Called from a constructor, this runs the class's own Init even if a derived class overrides
  // it.
  Init(a);
}

// An object that goes without a scene exit leaves the module's list too.
// The voice-over queues drop its lines first, while it is whole.
zSoundFXMultiple::~zSoundFXMultiple() {
  zSoundEntityLeaves(this);
  if (zsam.registeredIndex >= 0) zSoundAsset_Unregister(&zsam);
}

void zSoundFXMultiple::Init(const Vuva::zSoundFXMultipleAsset* a) {
  xBaseInit(this, &a->base);
  asset = a;
  registered = false;
}

// Hooked to both the scene's set-up and that of a joining pack, so an object may come by twice;
// the index test keeps it from registering again. The flag is read back from the index rather than
// assumed.
void zSoundFXMultiple::Setup() {
  if (zsam.registeredIndex >= 0) return;  // set up once per scene
  zsam.Setup(asset->source);
  registered = zsam.registeredIndex >= 0;
}

void zSoundFXMultiple::SceneExit() {
  zSoundAsset_Unregister(&zsam);
  registered = false;
}

void zSoundFXMultiple::PlayAt(u64 owner, xEffectAttachIntf* body) { zsam.Play(owner, nullptr, body); }

// Returns -1 for a key without an event or when the kit's query fails. The kit itself also reports
// -1 for an event whose length it cannot determine, such as a looping one.
int zSoundFXMultiple::EventLengthMs(u64 owner) {
  FMOD::Event* event = zsam.GetEvent(owner);
  FMOD_EVENT_INFO info{};
  if (!event || event->getInfo(nullptr, nullptr, &info) != FMOD_OK) return -1;
  return info.lengthms;
}

void zSoundFXMultiple::SetCallback(FMOD_EVENT_CALLBACK callback, void* data) {
  zsam.userCallback = callback;
  zsam.userCallbackData = data;
  if (zsam.event) zsam.event->setCallback(callback, data);
}

// --- zSoundCue -----------------------------------------------------------------------------------------

zSoundCue::zSoundCue(World::EntityHandleBase* handle, const Vuva::zSoundCueAsset* a) : xJQEntity(handle) { Init(a); }

void zSoundCue::Init(const Vuva::zSoundCueAsset* a) {
  xBaseInit(this, &a->base);
  asset = a;
  baseType = Util::RTTID_SoundCue;
  // Points into the asset instead of copying the links, so the asset has to outlive the cue.
  linkArray = &a->EventLinksNew;
  eventFunc = SoundCueEventCB;
}

// Forgets the prompt without releasing it, so SceneExit must have run first for a cue that held
// one.
void zSoundCue::Setup() {
  if (!globals.NoSoundFX) musicPrompt = nullptr;
}

// False without a prompt and also when the kit's call fails.
bool zSoundCue::IsActive() const {
  FMOD_BOOL active = 0;
  return musicPrompt && musicPrompt->isActive(&active) == FMOD_OK && active;
}

// Ends the prompt but keeps it; releasing it is left to SceneExit.
void zSoundCue::Reset() {
  if (IsActive()) musicPrompt->end();
}

void zSoundCue::SceneExit() {
  if (!musicPrompt) return;
  musicPrompt->end();
  musicPrompt->release();
  // Cleared so that IsActive and a second SceneExit find nothing to call on the released prompt.
  musicPrompt = nullptr;
}

// --- The scene's hooks ---------------------------------------------------------------------------------

namespace {

// A scene hook calling one operation of the object, when it is of the class.
template <class T, void (T::*Operation)()>
void Call(xBase* o, World::EntityHandleBase*) {
  // Hooks are set by type id, so the cast checks the class before the call. A virtual Operation
  // still reaches a derived class's override.
  if (auto* s = dynamic_cast<T*>(o)) (s->*Operation)();
}

// What an animation state asks of its sound objects, for its owner.
class MultipleSoundsOfStates : public xAnimSoundObjects {
 public:
  void Play(xBase* object, u64 key, xEffectAttachIntf* owner) override {
    if (auto* s = dynamic_cast<zSoundFXMultiple*>(object)) s->PlayAt(key, owner);
  }
  void Stop(xBase* object, u64 key) override {
    if (auto* s = dynamic_cast<zSoundFXMultiple*>(object)) s->zsam.Stop(key);
  }
  void KeyOff(xBase* object, u64 key) override {
    if (auto* s = dynamic_cast<zSoundFXMultiple*>(object)) s->zsam.KeyOff(key);
  }
};

// Its address is handed to the animation code, hence static storage.
MultipleSoundsOfStates gStateSounds;

}  // namespace

void zSoundFXRegisterHooks() {
  xAnimSetSoundObjects(&gStateSounds);
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_SoundFX, &Call<zSoundFX, &zSoundFX::Setup>);
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_SoundCue, &Call<zSoundCue, &zSoundCue::Setup>);
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_SoundWiimoteSpeakerList,
                    &Call<zSoundWiimoteSpeakerList, &zSoundWiimoteSpeakerList::Setup>);
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_SoundFXMultiple,
                    &Call<zSoundFXMultiple, &zSoundFXMultiple::Setup>);
  // A pack that joins the running scene sets its multi-instance sounds up.
  zSceneSetTypeHook(eSceneTypePhase_ExtraSetup, Util::RTTID_SoundFXMultiple,
                    &Call<zSoundFXMultiple, &zSoundFXMultiple::Setup>);
  zSceneSetTypeHook(eSceneTypePhase_Reset, Util::RTTID_SoundFX, &Call<zSoundFX, &zSoundFX::Reset>);
  zSceneSetTypeHook(eSceneTypePhase_SceneExit, Util::RTTID_SoundFXMultiple,
                    &Call<zSoundFXMultiple, &zSoundFXMultiple::SceneExit>);
  zSceneSetTypeHook(eSceneTypePhase_SceneExit, Util::RTTID_SoundCue, &Call<zSoundCue, &zSoundCue::SceneExit>);
  // A lambda because Call only takes operations without arguments, and Update needs the frame
  // time.
  zFrameSetUpdateHook(Util::RTTID_SoundFX, [](xBase* o, zScene*, float dt) {
    if (auto* s = dynamic_cast<zSoundFX*>(o)) s->Update(dt);
  });
}

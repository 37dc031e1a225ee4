/*
 * Lets scripts drive sound events by name. Each object adds itself to the list behind All() when
 * constructed and leaves it when destroyed, which is how SceneSetup and SceneExit reach the
 * objects. Setup builds m_pSounds from the asset; from then until DeInit, HandleEvent copies the
 * name out of an event, and Play, Pause or Stop looks it up through Find.
 */
#include "Game/Sound/zSoundsNamed.h"

#include "Core/x/xEvent.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"

#include <algorithm>
#include <cstring>

namespace Vuva {

namespace {
using namespace Schema;
// Name is described under a non-zero condition, so a record may have none; Find skips such
// records.
constinit const Field kSoundNamedFields[] = {
    SCHEMA_POINTER(SoundNamed, Name, Text()).When(NonZero(SCHEMA_COUNT(SoundNamed, Name))),
    SCHEMA_EMBED(SoundNamed, BankSource, kSoundBankSourceRecord),
};
}  // namespace

constinit const Record kSoundNamedRecord = SCHEMA_RECORD(SoundNamed, "SoundNamed", kSoundNamedFields, 4);

namespace {
constinit const Field kSoundsNamedFields[] = {
    SCHEMA_EMBED(zSoundsNamedAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zSoundsNamedAsset, soundCount),
    SCHEMA_POINTER(zSoundsNamedAsset, Sounds, Items(kSoundNamedRecord, SCHEMA_COUNT(zSoundsNamedAsset, soundCount))),
};
}  // namespace

constinit const Record kSoundsNamedRecord = SCHEMA_RECORD(zSoundsNamedAsset, "SoundsNamed", kSoundsNamedFields, 8);
SCHEMA_REGISTER(kSoundNamedRecord, kWmlCase);
// Placed from packs through the row it was given (81).
SCHEMA_REGISTER(kSoundsNamedRecord, kTypeTable | kWmlCase);

World::Entity* zSoundsNamedAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zSoundsNamed, zSoundsNamedAsset>(handle, asset);
}

namespace {
const Util::RTTID_Registrar gSoundsNamedRegistrar(Util::RTTID_SoundsNamed, nullptr, &zSoundsNamedAsset::Create);
}  // namespace

}  // namespace Vuva

void zSoundNamed::Play(u64 uid) {
  // Resuming carries on with the sound already started, so uid is not used on this path.
  if (m_soundEvent.IsPaused()) {
    m_soundEvent.Unpause();
    return;
  }
  m_soundEvent.Play(uid, m_asset.BankSource, static_cast<const World::xJQEntity*>(nullptr));
}

zSoundsNamed::zSoundsNamed(World::EntityHandleBase* handle, const Vuva::zSoundsNamedAsset* a) : xJQEntity(handle) {
  xBaseInit(this, &a->base);
  asset = a;
  eventFunc = &zSoundsNamed::HandleEvent;
  All().push_back(this);
}

zSoundsNamed::~zSoundsNamed() {
  DeInit();
  std::vector<zSoundsNamed*>& all = All();
  // Without this, the next SceneSetup or SceneExit would call through a dangling pointer.
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

std::vector<zSoundsNamed*>& zSoundsNamed::All() {
  // Built on the first call, so it exists by the time any constructor adds to it. SceneSetup and
  // SceneExit iterate it directly, so no zSoundsNamed may be created or destroyed during their
  // loops.
  static std::vector<zSoundsNamed*> all;
  return all;
}

void zSoundsNamed::Setup() {
  const u32 n = asset->soundCount;
  if (n == 0 || !m_pSounds.empty()) return;
  m_soundsQuantity = n;
  m_pSounds.reserve(n);
  for (u32 i = 0; i < n; ++i) m_pSounds.emplace_back(asset->Sounds.Get()[i]);
}

void zSoundsNamed::DeInit() {
  m_pSounds.clear();
  m_soundsQuantity = 0;
}

zSoundNamed* zSoundsNamed::Find(const char* name) {
  // These conditions also block Pause and Stop, since both look up their sound here.
  if (globals.NoSoundFX || System::gSysForceExit || TRC::IsShutdownInProgress() || !name) return nullptr;
  for (zSoundNamed& s : m_pSounds)
    if (const char* n = s.m_asset.Name.Get(); n && std::strcmp(n, name) == 0) return &s;
  return nullptr;
}

void zSoundsNamed::Play(const char* name) {
  if (zSoundNamed* s = Find(name)) s->Play(id);
}
void zSoundsNamed::Pause(const char* name) {
  if (zSoundNamed* s = Find(name)) s->Pause();
}
void zSoundsNamed::Stop(const char* name) {
  if (zSoundNamed* s = Find(name)) s->Stop();
}

void zSoundsNamed::HandleEvent(xBase*, xBase* to, u32 event, Vuva::EventAny* params) {
  auto* self = dynamic_cast<zSoundsNamed*>(to);
  if (!self || !params) return;
  // The name: the parameter record's text, NUL-terminated within it.
  char name[Vuva::EventAny::kCapacity + 1] = {};
  // The buffer is one byte longer than the most that is copied and starts zeroed, so a name
  // filling the whole capacity still ends in NUL; a longer one is cut.
  std::memcpy(name, params->Bytes(), std::min<u32>(params->Size(), Vuva::EventAny::kCapacity));
  if (event == kEventPlay) self->Play(name);
  else if (event == kEventPause) self->Pause(name);
  else if (event == kEventStop) self->Stop(name);
}

void zSoundsNamed::SceneSetup() {
  for (zSoundsNamed* s : All()) s->Setup();
}

void zSoundsNamed::SceneExit() {
  for (zSoundsNamed* s : All()) s->DeInit();
}

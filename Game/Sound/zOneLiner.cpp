/*
 * Chooses, arbitrates and plays spoken lines through FMOD events. A line works out from its asset
 * who speaks and from which sound bank, then hands a request to the static system, which weighs it
 * against the lines in its fixed entry table and starts the event. From there FMOD's reports drive
 * the state: an entry is taken from submission until the finished report, and active from the
 * started report on. Those reports also start and stop jaw flaps and tell the line when it ended.
 * Update moves the ducking level while a 2D line sounds.
 */
#include "Game/Sound/zOneLiner.h"

#include "Core/x/xEvent.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerTemplate.h"
#include "Game/Sound/zSoundModule.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Vuva {

namespace {

using namespace Schema;

// Only the member of the type in force holds references: a switch line's
// event name, or the sound source of every other kind.
constexpr FieldRef kType = SCHEMA_COUNT(zOneLinerAsset, OneLinerType.type);
constexpr Cond Is(eOneLinerType t) { return Equals(kType, t); }

constinit const Field kOneLinerFields[] = {
    SCHEMA_EMBED(zOneLinerAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zOneLinerAsset, Priority),
    SCHEMA_VALUE(zOneLinerAsset, OneLinerType.type),
    SCHEMA_POINTER(zOneLinerAsset, OneLinerType.CharacterSwitchOneLiner.EventName, Text()).When(Is(eOneLinerType_Switch)),
    SCHEMA_EMBED(zOneLinerAsset, OneLinerType.CharacterSpecificOneLiner.SoundSource, kSoundBankSourceRecord)
        .When(Is(eOneLinerType_Specific)),
    SCHEMA_VALUE(zOneLinerAsset, OneLinerType.CharacterSpecificOneLiner.Character).When(Is(eOneLinerType_Specific)),
    SCHEMA_EMBED(zOneLinerAsset, OneLinerType.NonPlayerOneLiner.SoundSource, kSoundBankSourceRecord)
        .When(Is(eOneLinerType_NonPlayer)),
    SCHEMA_VALUE(zOneLinerAsset, OneLinerType.NonPlayerOneLiner.Speaker).When(Is(eOneLinerType_NonPlayer)),
    SCHEMA_EMBED(zOneLinerAsset, OneLinerType.AmbientOneLiner.SoundSource, kSoundBankSourceRecord).When(Is(eOneLinerType_Ambient)),
    SCHEMA_VALUE(zOneLinerAsset, OneLinerType.AmbientOneLiner.Position).When(Is(eOneLinerType_Ambient)),
    // Simple and milestone banter lines (the last two kinds) share the member.
    SCHEMA_EMBED(zOneLinerAsset, OneLinerType.SimpleOneLiner.SoundSource, kSoundBankSourceRecord)
        .When(AtLeast(kType, eOneLinerType_Simple)),
    SCHEMA_VALUE(zOneLinerAsset, MinTimeBetweenPlays),
};

}  // namespace

constinit const Record kOneLinerRecord = SCHEMA_RECORD(zOneLinerAsset, "zOneLiner", kOneLinerFields, 8);
// Placed from packs through the row it was given (77).
SCHEMA_REGISTER(kOneLinerRecord, kTypeTable | kWmlCase);

World::Entity* zOneLinerAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zOneLiner, zOneLinerAsset>(handle, asset);
}

namespace {
const Util::RTTID_Registrar gOneLinerRegistrar(Util::RTTID_OneLiner, nullptr, &zOneLinerAsset::Create);
}  // namespace

}  // namespace Vuva

namespace {

zNetPlayer* Player(int i) { return globals.players ? (*globals.players)[i] : nullptr; }

const Vuva::PlayerTemplate* TemplateOf(const World::xJQEntity* e) {
  if (!e || e->baseType != kBaseTypePlayer) return nullptr;
  auto* p = dynamic_cast<const zNetPlayer*>(e);
  return p && p->m_playerTemplate ? p->m_playerTemplate->templateAsset : nullptr;
}

// The one-liner bank of an NPC speaker's template; null for anything else.
const Vuva::SoundBankSource* NPCBankOf(const World::xJQEntity* e) {
  if (!e || e->baseType != zNPCEntity::kRTTID) return nullptr;
  auto* npc = dynamic_cast<const zNPCEntity*>(e);
  const Vuva::NPCTemplate* t = npc ? npc->GetNPCTemplateAsset() : nullptr;
  return t ? &t->OneLinerGroup : nullptr;
}

u32 PlayerNameOf(const World::xJQEntity* e) {
  // 0 means no player name, and SubmitRequest treats it as matching nobody.
  const Vuva::PlayerTemplate* t = TemplateOf(e);
  return t ? static_cast<u32>(t->PlayerName) : 0;
}

}  // namespace

// --- zOneLiner -----------------------------------------------------------------------------------

zOneLiner::zOneLiner(World::EntityHandleBase* handle, const Vuva::zOneLinerAsset* a) : xJQEntity(handle) {
  xBaseInit(this, &a->base);
  asset = a;
  eventFunc = &zOneLiner::HandleEvent;
  alreadyPlaying = hasPlayedAtLeastOnce = false;
}

// Table entries hold a bare pointer to this line, and the finished report calls through it, so it
// has to be cut before the object goes.
zOneLiner::~zOneLiner() { zOneLinerSystem::OneLinerLeaves(this); }

void zOneLiner::HandleEvent(xBase*, xBase* to, u32 event, Vuva::EventAny* params) {
  auto* self = dynamic_cast<zOneLiner*>(to);
  if (!self) return;
  switch (event) {
    case kEventPlayOneLiner:
      self->Play(nullptr, nullptr, nullptr);
      break;
    case kEventPlayOneLinerOnTarget:
      self->Play(params ? dynamic_cast<World::xJQEntity*>(zSceneFindObject(params->U64(0))) : nullptr, nullptr,
                 nullptr);
      break;
    case eEvent_DebugReset:
      self->alreadyPlaying = self->hasPlayedAtLeastOnce = false;
      break;
    default:
      break;
  }
}

bool zOneLiner::CanInterrupt(const zOneLiner* other) const {
  // Priority 3 interrupts anything, 1 and 2 interrupt only 0 and 1, and the rest nothing. So a 2
  // cannot cut off another 2, while a 1 can replace a 1.
  const u32 p = Priority();
  if (p == 3) return true;
  if (p == 1 || p == 2) return other && other->Priority() <= 1;
  return false;
}

void zOneLiner::FinishedPlaying() {
  alreadyPlaying = false;
  hasPlayedAtLeastOnce = true;
  // The time is taken at the end of the line, so MinTimeBetweenPlays is the gap between plays:
  // with 5 s, a line that ends at 20 s is refused until 25 s.
  lastFinishedPlayingTime = System::GetBaseTime();
}

void zOneLiner::Play(World::xJQEntity* speaker, const char* prefix, const Vuva::SoundBankSource* source) {
  const float minTime = asset->MinTimeBetweenPlays;
  // With a minimum time of 0 neither check applies, and a repeat is left to SubmitRequest to
  // judge.
  if (minTime > 0.0f) {
    if (alreadyPlaying) return;
    if (hasPlayedAtLeastOnce && (System::GetBaseTime() - lastFinishedPlayingTime).GetSeconds() < minTime) return;
  }
  zOneLinerSystem::OneLinerRequest r;
  r.oneLiner = this;
  // Declared outside the switch because r.eventName may point into it until SubmitRequest returns.
  char prefixed[64];
  const auto& u = asset->OneLinerType;
  switch (static_cast<u32>(u.type)) {
    case Vuva::eOneLinerType_Switch: {
      if (!speaker) speaker = Player(0);
      // A player speaks from its template's bank under its name, an NPC
      // from its template's bank under none; nobody else speaks these.
      if (const Vuva::PlayerTemplate* t = TemplateOf(speaker)) {
        r.soundSource = &t->OneLinerGroup;
        r.playerName = t->PlayerName;
      } else if (const Vuva::SoundBankSource* bank = NPCBankOf(speaker)) {
        r.soundSource = bank;
        r.playerName = 0;
      } else {
        return;
      }
      r.speaker = speaker;
      r.eventName = u.CharacterSwitchOneLiner.EventName.Get();
      // Prefix "A_" and event "Jump" ask for "A_Jump" with "Jump" as the alternative name.
      // snprintf cuts the joined name at 63 characters.
      if (prefix && prefix[0] && r.eventName) {
        std::snprintf(prefixed, sizeof prefixed, "%s%s", prefix, r.eventName);
        r.altEventName = r.eventName;
        r.eventName = prefixed;
      }
      break;
    }
    case Vuva::eOneLinerType_Specific: {
      const u32 who = u.CharacterSpecificOneLiner.Character;
      r.playerName = who;
      r.speaker = nullptr;
      // Takes the first visible player with that template name. If there is none, the line is
      // still submitted with no speaker, but playerName lets it be matched against that
      // character's lines.
      for (int i = 0; i < zPlayerContainer::kCapacity && !r.speaker; ++i)
        if (zNetPlayer* p = Player(i); p && !p->IsHidden() && PlayerNameOf(p) == who) r.speaker = p;
      r.soundSource = &u.CharacterSpecificOneLiner.SoundSource;
      break;
    }
    case Vuva::eOneLinerType_NonPlayer:
      r.speaker = dynamic_cast<World::xJQEntity*>(zSceneFindObject(u.NonPlayerOneLiner.Speaker));
      r.soundSource = &u.NonPlayerOneLiner.SoundSource;
      break;
    case Vuva::eOneLinerType_Ambient:
      r.position = {u.AmbientOneLiner.Position[0], u.AmbientOneLiner.Position[1], u.AmbientOneLiner.Position[2]};
      r.soundSource = &u.AmbientOneLiner.SoundSource;
      break;
    case Vuva::eOneLinerType_Simple:
      r.speaker = speaker;
      r.playerName = PlayerNameOf(speaker);
      r.soundSource = &u.SimpleOneLiner.SoundSource;
      break;
    case Vuva::eOneLinerType_MilestoneBanterHack:
      r.speaker = Player(0);
      r.playerName = PlayerNameOf(r.speaker);
      r.soundSource = &u.SimpleOneLiner.SoundSource;
      break;
    default:
      return;
  }
  // Comes after the switch so that a caller's bank replaces the one the type chose.
  if (source) r.soundSource = source;
  r.globallyExclusive = Priority() >= 2;
  if (zOneLinerSystem::SubmitRequest(r) && minTime > 0.0f) alreadyPlaying = true;
}

// --- zOneLinerSystem -----------------------------------------------------------------------------

zOneLinerSystem::OneLinerEntry zOneLinerSystem::oneLinerEntries[kMaxEntries];
// Counts the entries that sound, not those taken.
int zOneLinerSystem::oneLinerEntriesCount = 0;
zOneLinerSystem::OneLinerEntry* zOneLinerSystem::oneLinerExclusiveEntry = nullptr;
zOneLinerSystem::JawFlapEntry zOneLinerSystem::jawFlapEntries[kMaxJawFlaps];
zOneLinerSystem::JawFlapper zOneLinerSystem::jawFlapRegistry[kMaxJawFlappers];
int zOneLinerSystem::jawFlapRegistryCount = 0;
float zOneLinerSystem::duckingValue = 1.0f;

// Wipes the tables without stopping a sound; Reset is the call that stops them.
void zOneLinerSystem::SceneInit() {
  for (OneLinerEntry& e : oneLinerEntries) e = OneLinerEntry{};
  for (JawFlapEntry& j : jawFlapEntries) j = JawFlapEntry{};
  for (JawFlapper& f : jawFlapRegistry) f = JawFlapper{nullptr, 0};
  jawFlapRegistryCount = 0;
  oneLinerEntriesCount = 0;
  oneLinerExclusiveEntry = nullptr;
  duckingValue = 1.0f;
}

// Does not free the entry: isTaken stays until the finished report arrives.
void zOneLinerSystem::StopEntry(OneLinerEntry& e) { e.event.Stop(true); }

void zOneLinerSystem::Reset() {
  // Lines not started yet stop too; every entry stays taken until its
  // event's finished report, and counts as sounding no more.
  for (OneLinerEntry& e : oneLinerEntries) {
    if (e.isTaken) StopEntry(e);
    e.isActive = false;
  }
  // Can be set to 0 outright: a report that arrives later finds isActive false and does not count
  // down again.
  oneLinerEntriesCount = 0;
  oneLinerExclusiveEntry = nullptr;
  duckingValue = 1.0f;
  GlobalGetSoundModule().SetDialogDucking(1.0f);
}

// The checks run from refusal to action: priority refusals come before the first StopEntry, so a
// line that loses by priority leaves the others sounding. Then conflicting lines are stopped, a
// free entry is filled and the event starts.
bool zOneLinerSystem::SubmitRequest(OneLinerRequest& r) {
  if (!r.oneLiner) return false;
  if (oneLinerExclusiveEntry && r.globallyExclusive && !r.oneLiner->CanInterrupt(oneLinerExclusiveEntry->oneLiner))
    return false;
  // A line handed out this frame, its sound not started yet, is arbitrated
  // as one that sounds.
  OneLinerEntry* replace = nullptr;
  for (OneLinerEntry& e : oneLinerEntries) {
    if (!e.isTaken) continue;
    // While a milestone line holds an entry, lines of a named player are refused whatever their
    // priority.
    if (e.oneLiner && e.oneLiner->IsMilestoneBanterHack() && r.playerName != 0) return false;
    // With a speaker the entity decides; without one a shared player name does, and two nameless
    // lines are not a match.
    const bool same = r.speaker ? e.speaker == r.speaker : (r.playerName != 0 && r.playerName == e.playerName);
    if (same && !replace) replace = &e;
  }
  // Catches a speaker whose jaw is moved by another entity's line, which happens when
  // UpdateJawFlapIdChange passes a flap on.
  if (!replace && r.speaker)
    for (JawFlapEntry& j : jawFlapEntries)
      if (j.isActive && j.jawFlapper == r.speaker) {
        replace = j.triggeringEntry;
        break;
      }
  if (replace) {
    if (!r.oneLiner->CanInterrupt(replace->oneLiner)) return false;
    StopEntry(*replace);
  }
  if (r.oneLiner->IsMilestoneBanterHack())
    for (OneLinerEntry& e : oneLinerEntries)
      if (e.isTaken && e.playerName != 0) StopEntry(e);
  if (r.globallyExclusive && oneLinerExclusiveEntry) StopEntry(*oneLinerExclusiveEntry);
  // Drops the first sounding entry in table order, which need not be the oldest, and spares the
  // exclusive one.
  if (oneLinerEntriesCount >= kMaxEntries)
    for (OneLinerEntry& e : oneLinerEntries)
      if (e.isActive && &e != oneLinerExclusiveEntry) {
        StopEntry(e);
        break;
      }
  OneLinerEntry* slot = nullptr;
  for (OneLinerEntry& e : oneLinerEntries)
    if (!e.isTaken) {
      slot = &e;
      break;
    }
  if (!slot || !r.soundSource) return false;
  // The entry is filled before Play because the callback gets it as user data and reads speaker
  // and oneLiner from it.
  slot->isTaken = true;
  slot->event.fmodEvent = nullptr;
  slot->oneLiner = r.oneLiner;
  slot->speaker = r.speaker;
  slot->playerName = r.playerName;
  if (r.speaker)
    slot->event.Play(r.oneLiner->id, *r.soundSource, r.speaker, &FMODCallBack, slot, r.eventName, r.altEventName);
  else
    slot->event.Play(r.oneLiner->id, *r.soundSource, &r.position, &FMODCallBack, slot, r.eventName,
                     r.altEventName);
  if (!slot->event.IsPlaying()) {
    slot->isTaken = false;  // no event: no report will free it
    return false;
  }
  if (!slot->event.IsSelfTerminating()) {
    slot->event.Stop(true);  // lines that never end are not allowed; its finished report frees the entry
    OSReport("zOneLiner: %s does not end by itself; refused\n", slot->event.GetEventName());
    return false;
  }
  // Set only once the event is known to play and to end, so a refused line does not hold the
  // exclusive place.
  if (r.globallyExclusive) oneLinerExclusiveEntry = slot;
  return true;
}

void zOneLinerSystem::OneLinerLeaves(const zOneLiner* oneLiner) {
  for (OneLinerEntry& e : oneLinerEntries) {
    // Entries cut off earlier hold a null oneLiner, so a null argument would match those; hence
    // the first test.
    if (!oneLiner || e.oneLiner != oneLiner) continue;
    StopJawFlaps(&e);
    if (oneLinerExclusiveEntry == &e) oneLinerExclusiveEntry = nullptr;
    // Counted down here with isActive cleared, so that the finished report does not do it again.
    if (e.isActive) {
      e.isActive = false;
      --oneLinerEntriesCount;
    }
    // Must come before StopEntry: the report would otherwise call FinishedPlaying on a line being
    // destroyed.
    e.oneLiner = nullptr;
    // The stopped event's finished report frees the entry; a kit already
    // shut down holds no events and sends none.
    if (zSoundModule::EventsLive())
      StopEntry(e);
    else
      e.isTaken = false;
  }
}

FMOD_RESULT zOneLinerSystem::FMODCallBack(FMOD::Event* event, FMOD_EVENT_CALLBACKTYPE type, void*, void*,
                                          void* userData) {
  auto* e = static_cast<OneLinerEntry*>(userData);
  if (!e) return FMOD_OK;
  if (type == FMOD_EVENT_CALLBACKTYPE_EVENTSTARTED) {
    e->isActive = true;
    ++oneLinerEntriesCount;
    StartJawFlap(e, e->speaker);
  } else if (type == FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED) {
    StopJawFlaps(e);
    if (oneLinerExclusiveEntry == e) oneLinerExclusiveEntry = nullptr;
    // An event stopped before its started report was not counted, so there is nothing to take
    // back.
    if (e->isActive) {
      e->isActive = false;
      --oneLinerEntriesCount;
    }
    // The ended event is not the entry's any more: the kit may hand it out
    // again, or free it with its project.
    if (e->event.fmodEvent == event) e->event.fmodEvent = nullptr;
    e->isTaken = false;
    if (e->oneLiner) e->oneLiner->FinishedPlaying();
  }
  return FMOD_OK;
}

void zOneLinerSystem::Update(float dt) {
  bool twoD = false;
  for (const OneLinerEntry& e : oneLinerEntries)
    if (e.isActive && e.event.Is2DSound()) twoD = true;
  float level = 20.0f * std::log10(std::max(duckingValue, 1e-6f));
  // Works in decibels: a 2D line pulls the level down by 24 dB per second, so the -6 dB limit
  // takes 0.25 s, and recovery at 6 dB per second takes 1 s. From 0 dB a step of 0.1 s gives -2.4
  // dB, a gain of about 0.76.
  level += twoD ? -24.0f * dt : 6.0f * dt;
  level = std::clamp(level, -6.0f, 0.0f);
  const float value = std::pow(10.0f, level / 20.0f);
  if (value != duckingValue) {
    duckingValue = value;
    GlobalGetSoundModule().SetDialogDucking(duckingValue);
  }
  UpdateJawFlaps(dt);
}

// --- Jaw flaps -------------------------------------------------------------------------------------

void zOneLinerSystem::RegisterJawFlapper(World::xJQEntity* entity, const char* name) {
  if (!name) return;
  u32 code = 0;
  // Packs up to four characters, the first in the top byte: "Ab" becomes 0x41620000. Names alike
  // in their first four characters share a code. The u8 cast stops a negative char from filling
  // the upper bits.
  for (int i = 0; i < 4 && name[i]; ++i) code |= static_cast<u32>(static_cast<u8>(name[i])) << (24 - 8 * i);
  if (code == 0) {
    UnregisterJawFlapper(entity);
    return;
  }
  JawFlapper* pair = nullptr;
  for (int i = 0; i < jawFlapRegistryCount; ++i)
    if (jawFlapRegistry[i].entity == entity) pair = &jawFlapRegistry[i];
  if (!pair) {
    if (jawFlapRegistryCount >= kMaxJawFlappers) {
      OSReport("zOneLiner: the jaw-flap registry is full (%d); not registered\n", kMaxJawFlappers);
      return;
    }
    pair = &jawFlapRegistry[jawFlapRegistryCount++];
    pair->entity = entity;
  }
  pair->id = code;
  UpdateJawFlapIdChange(entity, code);
}

void zOneLinerSystem::UnregisterJawFlapper(World::xJQEntity* entity) {
  for (int i = 0; i < jawFlapRegistryCount; ++i)
    if (jawFlapRegistry[i].entity == entity) {
      // Fills the gap with the last pair, so the used part stays dense and its order is not kept.
      jawFlapRegistry[i] = jawFlapRegistry[--jawFlapRegistryCount];
      jawFlapRegistry[jawFlapRegistryCount] = JawFlapper{nullptr, 0};
      break;
    }
  UpdateJawFlapIdChange(entity, 0);
}

u32 zOneLinerSystem::GetJawFlapperID(const World::xJQEntity* entity) {
  for (int i = 0; i < jawFlapRegistryCount; ++i)
    if (jawFlapRegistry[i].entity == entity) return jawFlapRegistry[i].id;
  return 0;
}

void zOneLinerSystem::StartJawFlap(OneLinerEntry* entry, World::xJQEntity* speaker) {
  JawFlapEntry* slot = nullptr;
  // A speaker's existing flap is reused before a free one is taken, so a new line takes it over.
  // With none free the line sounds without a flap.
  for (JawFlapEntry& j : jawFlapEntries)
    if (j.isActive && j.jawFlapper == speaker) slot = &j;
  if (!slot)
    for (JawFlapEntry& j : jawFlapEntries)
      if (!j.isActive) {
        slot = &j;
        break;
      }
  if (!slot) return;
  *slot = JawFlapEntry{entry, 0.0f, speaker, GetJawFlapperID(speaker), true};
}

void zOneLinerSystem::StopJawFlaps(const OneLinerEntry* entry) {
  for (JawFlapEntry& j : jawFlapEntries)
    if (j.isActive && j.triggeringEntry == entry) j.isActive = false;
}

void zOneLinerSystem::UpdateJawFlaps(float dt) {
  for (JawFlapEntry& j : jawFlapEntries) {
    // A time of 0 means untimed: StartJawFlap sets it so, and the flap then lasts until its line's
    // finished report.
    if (!j.isActive || j.timeRemaining <= 0.0f) continue;
    j.timeRemaining -= dt;
    if (j.timeRemaining <= 0.0f) j.isActive = false;
  }
}

// Detaching comes first: flaps without a jaw but with the new code are then handed to the entity,
// so registering again under the same code gives it back its own flap. With code 0 the flaps stay
// detached.
void zOneLinerSystem::UpdateJawFlapIdChange(World::xJQEntity* entity, u32 code) {
  for (JawFlapEntry& j : jawFlapEntries)
    if (j.isActive && j.jawFlapper == entity) j.jawFlapper = nullptr;
  if (code == 0) return;
  for (JawFlapEntry& j : jawFlapEntries)
    if (j.isActive && !j.jawFlapper && j.id == code) j.jawFlapper = entity;
}

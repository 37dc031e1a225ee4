/*
 * Turns game events into compact payloads and applies them on arrival. A message lists its fields
 * once, in a template Reflect; Write runs that list twice, first to measure and then to fill the
 * buffer, and Read runs it with a reader, so the three passes agree on order and width.
 * ReceiveMessage then looks up its target by uid in the scene, where it has one, and calls the
 * system that owns it. A uid that finds nothing, or an object of the wrong type, is skipped
 * quietly. The handlers that touch scene objects ask ShouldIgnoreMessage first.
 */
#include "Game/Scene/zNetworkMessages.h"
#include "Game/AI/zNPCNetworking.h"

#include "Core/x/xCounter.h"
#include "Core/x/xModel.h"
#include "Core/x/xReflect.h"
#include "Engine/IO/Serialize/Reflect.h"
#include "Engine/Util/SmartPtr.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCGenericPool.h"
#include "Game/App/zMainJQModule.h"
#include "Game/Scene/zNetworkUI.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zScript.h"
#include "Game/UI/zIcon.h"
#include "Game/World/zDestructible.h"
#include "Game/World/zEntSimpleObj.h"
#include "Game/World/zExplosion.h"
#include "Platform/BigEndian.h"

#include <cstring>

namespace zNetworkMessages {

namespace Reflect = IO::Reflect;
using IO::Serialize::Reader;
using IO::Serialize::SizeFinder;
using IO::Serialize::Writer;

namespace {

// Values of baseType that the destructible commands accept; an entity of another type is left
// alone by them.
constexpr u32 kPlatformType = 112, kSimpleObjectType = 119;

// Field forms shared by the messages; each runs on a size finder, a writer
// or a reader.
template <class S, typename T>
void Whole(S* s, T* v) {
  Reflect::GenericData(s, v);
}
// The value travels in n bits, so it has to lie between 0 and 2^n - 1: 3 bits carry 0 to 7, 7 bits
// 0 to 127. Changing an n shifts the fields that follow, so both ends must agree on it.
template <class S>
void Bits(S* s, unsigned int* v, int n) {
  Reflect::U32_as_Bits(s, v, n);
}
template <class S>
void Bit(S* s, bool* v) {
  Reflect::Bool_as_Bit(s, v);
}
// One byte holds at most 256 different angles, so the receiver gets a rounded value, not the exact
// float.
template <class S>
void Angle8(S* s, float* v) {
  Reflect::FloatRadians_as_U8(s, v);
}
template <class S>
void Vec(S* s, xVec3* v) {
  Reflect::Vec_as_3Floats(s, v);
}
template <class S>
void Matrix(S* s, xMat4x3* m) {
  Reflect::xMat4x3_as_Euler3BytesPlus3Floats(s, m);
}

// Bytes as they lie in memory.
void RawBytes(SizeFinder* s, char* data, u32 n) { s->WriteDataArray(reinterpret_cast<unsigned char*>(data), n); }
void RawBytes(Writer* s, char* data, u32 n) { s->WriteDataArray(reinterpret_cast<unsigned char*>(data), n); }
// The reader's array call has a different name from the one on the other two, which is why these
// are overloads and not one template.
void RawBytes(Reader* s, char* data, u32 n) { s->ReadDataArray(reinterpret_cast<unsigned char*>(data), n); }

// A count and that many uids in the console's memory order (most
// significant byte first). A reader refuses a count above the table's 8:
// the count becomes 0 and no uid is read.
template <class S>
void UidList(S* s, u8* count, u64* uids) {
  Whole(s, count);
  // The clamp keeps this pass inside the caller's eight-entry table, whatever the count says.
  s->ProcDataArray(reinterpret_cast<const unsigned long long*>(uids), *count < kMaxPlayerUIDs ? *count : kMaxPlayerUIDs);
}
// As a non-template, this overload wins over the template above when a message is reflected with a
// Reader.
void UidList(Reader* s, u8* count, u64* uids) {
  if (!s->ReadData(count)) return;
  if (*count > kMaxPlayerUIDs) {
    *count = 0;
    return;
  }
  // Large enough for the biggest count let through above: 8 uids of 8 bytes, 64 bytes. The check
  // on the count therefore has to stay ahead of the read.
  u8 bytes[8 * kMaxPlayerUIDs];
  if (!s->ReadDataArray(bytes, 8u * *count)) return;
  // Uids are assigned only once the whole block has been read. The bytes 00 00 00 00 00 00 01 02
  // give 0x102, whatever the byte order of this machine.
  for (u32 i = 0; i < *count; ++i) uids[i] = Platform::LoadBE<u64>(bytes + 8 * i);
}

// Null both for an unknown uid and for an object of another class, so callers need just one test.
// GetNPC works the same way.
World::xJQEntity* FindEntity(u64 id) { return dynamic_cast<World::xJQEntity*>(zSceneFindEntity(id)); }
zNPCBase* GetNPC(u64 id) { return dynamic_cast<zNPCBase*>(zSceneFindEntity(id)); }

// The instance record an entity's model was made from: an NPC's own (or its
// character's), an entity's asset's; null when none is known.
const World::ModelInstanceAsset* ModelInstanceOf(World::xJQEntity& e) {
  // The NPC test comes first and settles the matter: an NPC with neither record yields null and is
  // not tried as an xEnt.
  if (auto* npc = dynamic_cast<zNPCBase*>(&e)) {
    if (npc->modelInstanceAsset) return npc->modelInstanceAsset;
    return npc->GetCharacterAsset() ? &npc->GetCharacterAsset()->ModelInstance : nullptr;
  }
  const auto* ent = dynamic_cast<xEnt*>(&e);
  return ent && ent->asset ? &ent->asset->modelInstance : nullptr;
}

}  // namespace

// Virtual functions can't be templates, so each class gets three plain overrides that pass on to
// its one Reflect. A new message class needs a line in the list below, or its overrides stay
// undefined and the program won't link.
#define ZNETWORK_MESSAGE_REFLECT(Class)                                  \
  void Class::DoReflect(SizeFinder* s) { Reflect(s); }                 \
  void Class::DoReflect(Writer* s) { Reflect(s); }                     \
  void Class::DoReflect(Reader* s) { Reflect(s); }

// The enum value is the index into the table, so 2 gives 0.5 seconds. NPCUpdateMessage carries its
// frequency in 3 bits, which leaves room for 6 and 7; those fall back to the first entry, 10
// seconds.
float zNetworkMessage::GetTimeInterval(eUpdateFrequency f) {
  static constexpr float kIntervals[] = {10.0f, 1.0f, 0.5f, 0.25f, 0.125f, 0.06666f};
  return f < std::size(kIntervals) ? kIntervals[f] : kIntervals[0];
}

// The game state is tested first: once it is past eSceneInit, no message is ignored, whatever its
// classification.
bool ShouldIgnoreMessage(BaseMessage& message) {
  if (EngineJQ::GetMainModule().gameState > EngineJQ::eSceneInit) return false;
  return message.GetClassification() != IO::Network::Message::ADMINISTRATIVE;
}

// --- Payloads ---------------------------------------------------------------------------------------------

template <class S>
void ClientPlayerJoinRequestMessage::Reflect(S* s) {
  UidList(s, &numPlayers, playerUIDs);
}
template <class S>
void ServerPlayersChangedNotificationMessage::Reflect(S* s) {
  // There is no count: all eight entries are sent, unused ones with whatever they hold, zeros by
  // default.
  for (PlayerData& p : playerData) {
    Whole(s, &p.clientID);
    Whole(s, &p.playerIndex);
    Whole(s, &p.playerUID);
  }
}
template <class S>
void ServerPlayersRemoveMessage::Reflect(S* s) {
  UidList(s, &numPlayers, playerUIDs);
}
template <class S>
void ServerPortalToLevelMessage::Reflect(S* s) {
  // All 64 bytes go out, however short the path is, so the payload has a fixed size.
  RawBytes(s, levelPath, sizeof(levelPath));
}
template <class S>
void ServerStartGameMessage::Reflect(S*) {}
template <class S>
void ZCollectibleCollectMessage::Reflect(S* s) {
  // Collectible id before asset id; the request message below has them the other way round, so the
  // two payloads are not interchangeable even though they carry the same fields.
  Whole(s, &mCollectibleID);
  Whole(s, &mCollectibleAssetID);
  Bits(s, &mPlayerIndex, 3);
}
template <class S>
void ZCollectibleRequestMessage::Reflect(S* s) {
  Whole(s, &mCollectibleAssetID);
  Whole(s, &mCollectibleID);
  Bits(s, &mPlayerIndex, 3);
}
template <class S>
void ZCollectibleSpawnMessage::Reflect(S* s) {
  Whole(s, &mCollectibleID);
  Vec(s, &mLocation);
  Vec(s, &mScale);
  Angle8(s, &mInitialAngle);
  // The three counters share 8 + 3 + 4 = 15 bits, which limits them to 255, 7 and 15.
  Bits(s, &mSpawnerIndex, 8);
  Bits(s, &mCollectibleIndex, 3);
  Bits(s, &mCount, 4);
}
template <class S>
void ZExplosionExplodeMessage::Reflect(S* s) {
  Whole(s, &mExplosionAssetID);
  Matrix(s, &mMat);
  Vec(s, &mHazardPos);
}
template <class S>
void NPCPoolSpawnMessage::Reflect(S* s) {
  // A reference, so that a reader fills the message's own descriptor and not a copy.
  SpawnDescriptor& d = spawnDescriptor;
  Whole(s, &d.spawnedNpcId);
  Whole(s, &d.requester);
  Whole(s, &d.npcTemplateToSpawn);
  Vec(s, &d.position);
  Vec(s, &d.euler);
  Whole(s, &d.wallNetId);
  Whole(s, &d.movepointId);
  Bit(s, &d.spawned);
}
template <class S>
void NPCUpdateMessage::Reflect(S* s) {
  Whole(s, &mNPCID);
  Vec(s, &mPos);
  Vec(s, &mVel);
  Angle8(s, &mYaw);
  // From here on the fields are packed: 3 + 7 + 7 + 4 + 1 = 22 bits for frequency, two animation
  // indices, alpha and visibility.
  Bits(s, &mUpdateFrequency, 3);
  Bits(s, &mAnimTableIndex, 7);
  Bits(s, &mNextAnimTableIndex, 7);
  Bits(s, &mModelAlpha, 4);
  Bit(s, &mVisible);
}
template <class S>
void NPCPlayFXMessage::Reflect(S* s) {
  Whole(s, &mNPCID);
  Bit(s, &mUseOverride);
  Bits(s, &mFXSource, 7);
  Bits(s, &mFXSourceSubType, 3);
  Bits(s, &mFXIndex, 4);
}
template <class S>
void NPCPlayHitFXMessage::Reflect(S* s) {
  Whole(s, &mNPCID);
  Bits(s, &mFXSource, 7);
  Bits(s, &mFXSourceSubType, 3);
  Vec(s, &mFXOffset);
}
template <class S>
void NPCLookAtMessage::Reflect(S* s) {
  Whole(s, &mNPCID);
  Whole(s, &mHeadTrackTargetID);
}
template <class S>
void CounterUpdateMessage::Reflect(S* s) {
  Whole(s, &mCounterID);
  Whole(s, &mCounterValue);
  Bits(s, &mPlayerIndex, 3);
  Bit(s, &mReportCountIs);
  Bit(s, &mReportExpired);
}
template <class S>
void ZTeamStatsUpdateMessage::Reflect(S* s) {
  Bits(s, &mTeam, 3);
  Bits(s, &mStat, 2);
  Bits(s, &mCount, 20);
}
template <class S>
void ZTeamPlayerStatsUpdateMessage::Reflect(S* s) {
  Bits(s, &mTeam, 3);
  Bits(s, &mPlayerIndex, 3);
  // 20 bits reach 1,048,575 for the score, and the same for the damage that follows.
  Bits(s, &mScore, 20);
  Bits(s, &mVortexDamage, 20);
  Bit(s, &mKill);
  Bit(s, &mDeath);
  Bit(s, &mAssist);
  Bit(s, &mGUDG);
}
template <class S>
void EntitySimpleMessage::Reflect(S* s) {
  Whole(s, &mEntID);
  Bits(s, &mMessage, 8);
}
template <class S>
void EntSetColorMultiplierMessage::Reflect(S* s) {
  Whole(s, &mEntID);
  Whole(s, &mRed);
  Whole(s, &mGreen);
  Whole(s, &mBlue);
  Whole(s, &mAlpha);
}
template <class S>
void UISimpleMessage::Reflect(S* s) {
  Bits(s, &mMessage, 8);
  Whole(s, &mMessageArg);
}
template <class S>
void UIPlayerActionMessage::Reflect(S* s) {
  Bits(s, &mMessage, 8);
  Whole(s, &mMessageArg);
  Whole(s, &mPlayerUid);
}
template <class S>
void DestructibleAdvanceState::Reflect(S* s) {
  Whole(s, &mNextState);
  Whole(s, &mEntID);
}
template <class S>
void VoiceMessage::Reflect(S*) {}
template <class S>
void IconChangeAttachedMessage::Reflect(S* s) {
  Whole(s, &mObjectiveID);
  Whole(s, &mAttachedToID);
  Whole(s, &mAttachedBoneID);
}
template <class S>
void UpdateTeamMessage::Reflect(S* s) {
  // The smallest payload with fields: 3 + 4 = 7 bits, rounded up to one byte. The player index
  // goes first, although the class declares the team first.
  Bits(s, &mPlayerIndex, 3);
  Bits(s, &mTeam, 4);
}

ZNETWORK_MESSAGE_REFLECT(ClientPlayerJoinRequestMessage)
ZNETWORK_MESSAGE_REFLECT(ServerPlayersChangedNotificationMessage)
ZNETWORK_MESSAGE_REFLECT(ServerPlayersRemoveMessage)
ZNETWORK_MESSAGE_REFLECT(ServerPortalToLevelMessage)
ZNETWORK_MESSAGE_REFLECT(ServerStartGameMessage)
ZNETWORK_MESSAGE_REFLECT(ZCollectibleCollectMessage)
ZNETWORK_MESSAGE_REFLECT(ZCollectibleRequestMessage)
ZNETWORK_MESSAGE_REFLECT(ZCollectibleSpawnMessage)
ZNETWORK_MESSAGE_REFLECT(ZExplosionExplodeMessage)
ZNETWORK_MESSAGE_REFLECT(NPCPoolSpawnMessage)
ZNETWORK_MESSAGE_REFLECT(NPCUpdateMessage)
ZNETWORK_MESSAGE_REFLECT(NPCPlayFXMessage)
ZNETWORK_MESSAGE_REFLECT(NPCPlayHitFXMessage)
ZNETWORK_MESSAGE_REFLECT(NPCLookAtMessage)
ZNETWORK_MESSAGE_REFLECT(CounterUpdateMessage)
ZNETWORK_MESSAGE_REFLECT(ZTeamStatsUpdateMessage)
ZNETWORK_MESSAGE_REFLECT(ZTeamPlayerStatsUpdateMessage)
ZNETWORK_MESSAGE_REFLECT(EntitySimpleMessage)
ZNETWORK_MESSAGE_REFLECT(EntSetColorMultiplierMessage)
ZNETWORK_MESSAGE_REFLECT(UISimpleMessage)
ZNETWORK_MESSAGE_REFLECT(UIPlayerActionMessage)
ZNETWORK_MESSAGE_REFLECT(DestructibleAdvanceState)
ZNETWORK_MESSAGE_REFLECT(VoiceMessage)
ZNETWORK_MESSAGE_REFLECT(IconChangeAttachedMessage)
ZNETWORK_MESSAGE_REFLECT(UpdateTeamMessage)

#undef ZNETWORK_MESSAGE_REFLECT

std::vector<u8> Write(BaseMessage& message) {
  // The measuring pass must see the same field values as the writing pass, so the message may not
  // change between the two.
  SizeFinder sf;
  message.DoReflect(&sf);
  std::vector<u8> bytes(sf.GetWrittenBytes(), 0);
  Writer w(bytes.data(), static_cast<unsigned>(bytes.size()));
  message.DoReflect(&w);
  return bytes;
}

// The payload holds only fields, nothing that says which class wrote it. The caller has to pass a
// message of the same class, otherwise the bits are cut up at the wrong places.
void Read(BaseMessage& message, const std::vector<u8>& bytes) {
  Reader r(bytes.data(), static_cast<unsigned>(bytes.size()));
  message.DoReflect(&r);
}

// --- Receiving ----------------------------------------------------------------------------------------------

#define ZNETWORK_NO_EFFECT(Class) \
  void Class::ReceiveMessage(Util::SmartWeakPtr<MessageChannel>) {}
#define ZNETWORK_IGNORE_CHECK_ONLY(Class) \
  void Class::ReceiveMessage(Util::SmartWeakPtr<MessageChannel>) { ShouldIgnoreMessage(*this); }

ZNETWORK_NO_EFFECT(ClientPlayerJoinRequestMessage)
ZNETWORK_NO_EFFECT(ServerPlayersChangedNotificationMessage)
ZNETWORK_NO_EFFECT(ServerPlayersRemoveMessage)
ZNETWORK_NO_EFFECT(ServerPortalToLevelMessage)
ZNETWORK_NO_EFFECT(ServerStartGameMessage)
ZNETWORK_NO_EFFECT(ZCollectibleRequestMessage)
ZNETWORK_NO_EFFECT(ZCollectibleCollectMessage)
ZNETWORK_NO_EFFECT(UpdateTeamMessage)
ZNETWORK_IGNORE_CHECK_ONLY(ZCollectibleSpawnMessage)
ZNETWORK_IGNORE_CHECK_ONLY(ZTeamPlayerStatsUpdateMessage)
ZNETWORK_IGNORE_CHECK_ONLY(VoiceMessage)
ZNETWORK_IGNORE_CHECK_ONLY(ZTeamStatsUpdateMessage)  // a team of 8 or more is dropped; nothing else follows
ZNETWORK_IGNORE_CHECK_ONLY(NPCPlayFXMessage)
ZNETWORK_IGNORE_CHECK_ONLY(NPCPlayHitFXMessage)
ZNETWORK_IGNORE_CHECK_ONLY(NPCLookAtMessage)

#undef ZNETWORK_NO_EFFECT
#undef ZNETWORK_IGNORE_CHECK_ONLY

void ZExplosionExplodeMessage::ReceiveMessage(Util::SmartWeakPtr<MessageChannel>) {
  if (ShouldIgnoreMessage(*this)) return;
  zExplosion::ProcessExplodeMessage(*this);
}

// Copies the message's own descriptor into the pool's type field by field. A field added to the
// message must therefore be added in three places: the nested struct, Reflect and here.
void NPCPoolSpawnMessage::ReceiveMessage(Util::SmartWeakPtr<MessageChannel>) {
  if (ShouldIgnoreMessage(*this)) return;
  zNPCDynamicSpawnDescriptor d;
  d.spawnedNpcId = spawnDescriptor.spawnedNpcId;
  d.requester = spawnDescriptor.requester;
  d.npcTemplateToSpawn = spawnDescriptor.npcTemplateToSpawn;
  d.position = spawnDescriptor.position;
  d.euler = spawnDescriptor.euler;
  d.wallNetId = spawnDescriptor.wallNetId;
  d.movepointId = spawnDescriptor.movepointId;
  d.spawned = spawnDescriptor.spawned;
  zNPCGenericPool::SpawnFromPool(d, true);
}

void NPCUpdateMessage::ReceiveMessage(Util::SmartWeakPtr<MessageChannel>) {
  if (ShouldIgnoreMessage(*this)) return;
  zNPCBase* npc = GetNPC(mNPCID);
  // An NPC without a networking object ignores the update.
  if (npc && npc->npcNetworking) npc->npcNetworking->ProcessUpdateMessage(*this);
}

// The counter code takes a global struct that has the same name as this class, hence the leading
// :: below; without it the name would mean this message. The struct is filled by position, so its
// field order matters.
void CounterUpdateMessage::ReceiveMessage(Util::SmartWeakPtr<MessageChannel>) {
  if (ShouldIgnoreMessage(*this)) return;
  auto* counter = dynamic_cast<xCounter*>(zSceneFindEntity(mCounterID));
  if (!counter) return;
  ::CounterUpdateMessage m{mCounterID, mCounterValue, mPlayerIndex, mReportCountIs, mReportExpired};
  xCounterHandleCounterUpdateMessage(counter, m);
}

void EntitySimpleMessage::ReceiveMessage(Util::SmartWeakPtr<MessageChannel>) {
  if (ShouldIgnoreMessage(*this)) return;
  // Values with no case, kNothing among them, end in the default and do nothing.
  switch (mMessage) {
    case kSpawnNPC:
      if (zNPCBase* npc = GetNPC(mEntID)) npc->Spawn(true, false, true);
      break;
    case kActivateNPC:
      if (zNPCBase* npc = GetNPC(mEntID)) npc->BaseActivate(false);
      break;
    case kDeactivateNPC:
      if (zNPCBase* npc = GetNPC(mEntID)) npc->BaseDeactivate(true, true);
      break;
    case kKillNPC:
      if (zNPCBase* npc = GetNPC(mEntID)) {
        // The NPC is used again on the next line, so the object has to outlive KillAndRemove. The
        // deactivation is the same call kDeactivateNPC makes.
        npc->KillAndRemove(true, true, true);
        npc->BaseDeactivate(true, true);
      }
      break;
    case kResetScene:
      // No entity is looked up here: mEntID serves as a flag, and 1 passes true while any other
      // value passes false.
      zSceneReset(mEntID == 1);
      break;
    case kRunScript:
      if (auto* script = dynamic_cast<zScript*>(zSceneFindEntity(mEntID))) zScriptRun(script, true);
      break;
    case kBreakDestructible:
      // The lookup goes to xBase because the two accepted kinds are told apart by baseType and not
      // by class.
      if (auto* e = dynamic_cast<xBase*>(zSceneFindEntity(mEntID));
          e && (e->baseType == kPlatformType || e->baseType == kSimpleObjectType))
        zDestructible_Destroy(*e);
      break;
    case kRestoreColors:
      // An entity without model data has no colours to restore and is skipped.
      if (World::xJQEntity* e = FindEntity(mEntID); e && e->jqModel.data) {
        World::xJQModel* model = e->jqModel.data;
        // A multiplier of 1 and every renderable back to its instance's
        // colour, or its material's own where the instance gives none.
        if (const World::ModelInstanceAsset* instance = ModelInstanceOf(*e))
          model->ResetColorMultiplier(*instance, false);
        else
          model->SetColorMultiplier(1.0f, 1.0f, 1.0f, 1.0f);
        // Applies after either branch, so the alpha fade is set to 1 whether or not an instance
        // record was found.
        model->SetViewportAlphaFade(0xF0000, 1.0f);
      }
      break;
    default:
      break;
  }
}

void EntSetColorMultiplierMessage::ReceiveMessage(Util::SmartWeakPtr<MessageChannel>) {
  if (ShouldIgnoreMessage(*this)) return;
  World::xJQEntity* e = FindEntity(mEntID);
  if (!e || !e->jqModel.data) return;
  // Maps a byte to 0 to 1: 255 gives 1.0, 51 gives 0.2, 0 gives 0. Dividing by a float matters, as
  // integer division would turn every value below 255 into 0.
  e->jqModel.data->SetColorMultiplier(mRed / 255.0f, mGreen / 255.0f, mBlue / 255.0f, mAlpha / 255.0f);
}

// Has no ShouldIgnoreMessage check, so it acts in any game state, also before a scene runs. The UI
// calls return at once when there is no active movie.
void UISimpleMessage::ReceiveMessage(Util::SmartWeakPtr<MessageChannel>) {
  zNetworkUI* ui = zNetworkUI::Get();
  switch (mMessage) {
    case 0:
      ui->Invoke_SynchronizeScreen(mMessageArg);
      break;
    case 1:
      ui->Invoke_SynchronizeVoteOptions(mMessageArg);
      break;
    case 2:
      ui->Invoke_ResetVotes();
      break;
    default:
      break;
  }
}

void UIPlayerActionMessage::ReceiveMessage(Util::SmartWeakPtr<MessageChannel>) { zNetworkUI::Get(); }

void DestructibleAdvanceState::ReceiveMessage(Util::SmartWeakPtr<MessageChannel>) {
  if (ShouldIgnoreMessage(*this)) return;
  auto* e = dynamic_cast<xBase*>(zSceneFindEntity(mEntID));
  // The null test must stay first, since the type tests read through the pointer.
  if (!e || (e->baseType != kPlatformType && e->baseType != kSimpleObjectType)) return;
  // The state has to advance before the model update below, which goes by the new state.
  zDestructible_AdvanceState(*e, mNextState);
  // A simple object swaps its model when its new state asks for it.
  if (auto* simple = e->baseType == kSimpleObjectType ? dynamic_cast<zEntSimpleObj*>(e) : nullptr)
    simple->PerformDestructibleUpdate();
}

// mObjectiveID names the icon to change and mAttachedToID the object it moves to; a uid that isn't
// a zIcon is ignored.
void IconChangeAttachedMessage::ReceiveMessage(Util::SmartWeakPtr<MessageChannel>) {
  if (ShouldIgnoreMessage(*this)) return;
  if (auto* icon = dynamic_cast<zIcon*>(zSceneFindEntity(mObjectiveID)))
    icon->ProcessIconChangeAttachedMessage(mAttachedToID);
}

}  // namespace zNetworkMessages

/*
 * Keeps the table that turns an NPC type index into the object describing how to build that NPC,
 * and unpacks template assets into the form the game reads at run time. Types enter the table
 * through Register during static initialisation and come out through GetNPCType. Separately,
 * zNPCTemplate::Setup copies movement, combat, counter and head tracking data out of a template
 * record, converting angles to radians. The template keeps pointers to its records, and the
 * spawner and one-liner look-ups read from them later, so the records must stay loaded as long as
 * the template is used.
 */
#include "Game/AI/zNPCType.h"

#include "Core/x/xMath.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCEntity.h"
#include "Engine/World/Entity.h"
#include "Game/Player/zCombat.h"
#include "Game/Scene/zRecordOfKind.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <new>

// The null table needs no code to initialise it, so types registered from other files' static
// constructors are not wiped, whichever file is initialised first.
zNPCType* zNPCRegistry::npcTypes[eNPCTypeCount] = {};
zNPCType zNPCRegistry::npcDefaultType;

void zNPCType::Setup(eNPCType type, Vuva::AnimationSet::eAnimSetType animSet, const char* name, AllocateNPC allocate,
                     unsigned tid) {
  npcTypeEnum = type;
  animSetType = animSet;
  typeName = name ? name : "";
  allocateNPCFunction = allocate;
  npcTID_ID = tid;
}

// The result is never null. The index is unsigned, so a negative value converted to it becomes
// huge, fails the range test and gets the default type.
zNPCType* zNPCRegistry::GetNPCType(unsigned index) {
  if (index < static_cast<unsigned>(eNPCTypeCount) && npcTypes[index]) return npcTypes[index];
  return &npcDefaultType;
}

void zNPCRegistry::Register(zNPCType* type) {
  // The slot comes from the type itself, so zNPCType::Setup must run first. A second type with the
  // same enum value replaces the earlier one.
  if (!type || type->npcTypeEnum < 0 || type->npcTypeEnum >= eNPCTypeCount) return;
  npcTypes[type->npcTypeEnum] = type;
}

// A failed allocation comes back as null, which sAllocateNPC tests before it constructs anything
// in the block.
void* zNPCTypeAllocZeroed(unsigned size) {
  void* mem = Memory::AllocGlobalHeap(size, Memory::GlobalHeap, eMemMgrTag_EntityMisc, false);
  if (mem) std::memset(mem, 0, size);
  return mem;
}

// --- Templates ------------------------------------------------------------------------------

namespace {

MoveData FromAsset(const Vuva::MovementType& m) {
  MoveData d;
  d.maxSpeed = m.MaxSpeed;
  d.maxAcceleration = m.MaxAcceleration;
  d.turningRadius = m.TurningRadius;
  d.turnSpring = m.TurnSpring;
  // The asset holds degrees and the game works in radians: 90 becomes about 1.57.
  d.maxDrunkenAngle = m.MaxDrunkenAngle * xDEG2RAD;
  d.maxDrunkenAngleChange = m.MaxDrunkenAngleChange * xDEG2RAD;
  d.drunkenTaperDistance = m.DrunkenTaperDistance;
  d.startDrunk = m.StartDrunk != 0;
  d.resetDrunkenness = m.ResetDrunkenness != 0;
  return d;
}

}  // namespace

const Vuva::NPCTemplate* zNPCTemplateAssetOf(u64 uid) {
  return zRecordOfKind<Vuva::NPCTemplate>(uid, Util::RTTID_NPCTemplate);
}

const Vuva::NPC_Combat* zNPCTemplateCombatAsset(const Vuva::NPCTemplate* asset) {
  return asset ? zRecordOfKind<Vuva::NPC_Combat>(asset->CombatAsset, Util::RTTID_NPC_Combat) : nullptr;
}

xBase* zNPCTemplate::GetCollectibleSpawner(Vuva::eNPCCollectibleType type) const {
  // Without an asset or an entry array the answer is null. Otherwise the first entry of the type
  // decides, even if its spawner is not found.
  const Vuva::NPCCollectibleEntry* entries = templateAsset ? templateAsset->Collectibles.data.Get() : nullptr;
  if (!entries) return nullptr;
  for (u32 i = 0; i < templateAsset->Collectibles.count; ++i)
    if (entries[i].Type == static_cast<u32>(type)) return zSceneFindObject(entries[i].CollectibleSpawner);
  return nullptr;
}

u64 zNPCTemplate::FindOneLiner(u32 name) const {
  const Vuva::NPCOneLinerEntry* entries = templateAsset ? templateAsset->OneLiners.data.Get() : nullptr;
  u64 found = 0;
  // The loop runs on after a match, so the last entry of a repeated name wins: values 5 and then 9
  // under one name give 9. No match gives 0.
  for (u32 i = 0; entries && i < templateAsset->OneLiners.count; ++i)
    if (entries[i].Name == name) found = entries[i].OneLiner;
  return found;
}

void zNPCTemplate::Setup(const Vuva::NPCTemplate* asset, zNPCBase*) {
  templateAsset = asset;
  // Without an asset only the pointer changes; every other field keeps the value it had.
  if (!asset) return;
  // Movement styles; the ninth entry is left.
  const Vuva::MovementType* styles[] = {&asset->MoseyData,  &asset->WalkData,   &asset->JogData,
                                        &asset->RunData,    &asset->SprintData, &asset->StalkData,
                                        &asset->ChargeData, &asset->RepositionData};
  // The position in the styles list is the index into moveData, so the order of the list must not
  // change.
  for (u32 i = 0; i < 8; ++i) moveData[i] = FromAsset(*styles[i]);

  // Combat, from the combat record when one is loaded: its scalar fields,
  // its attack and grab tables and its multipliers.
  combatAsset = zNPCTemplateCombatAsset(asset);
  zNPCCombatParams& c = combatParams;
  unsigned int attacks = 0;
  zCombatInitAttackTable(combatAsset, &c.attackTable, &attacks);
  c.attackCount = attacks;
  // Cleared first, so that a missing combat record, an empty grab list or a failed allocation all
  // leave a null table of size 0.
  c.grabTable = nullptr;
  c.grabTableSize = 0;
  if (const Vuva::NPC_Combat* combat = combatAsset) {
    const u32 grabs = combat->Grabs.count;
    const Vuva::CombatGrab* rows = combat->Grabs.data.Get();
    if (grabs > 0 && rows) {
      c.grabTable = static_cast<zCombatGrab*>(
          xMemAlloc(Memory::GlobalHeap, static_cast<u32>(grabs * sizeof(zCombatGrab)), 0, eMemMgrTag_Attack));
      if (c.grabTable) {
        for (u32 i = 0; i < grabs; ++i) {
          // xMemAlloc gives raw storage, so each row is constructed in place; the braces also
          // initialise the fields that are not copied below.
          zCombatGrab& g = *new (&c.grabTable[i]) zCombatGrab{};
          g.state = rows[i].Name;
          g.grabStart = rows[i].StartTime;
          g.grabEnd = rows[i].EndTime;
        }
        // Set only once every row is built, so a size above zero means a usable table.
        c.grabTableSize = grabs;
      }
    }
    // This points into the combat record instead of copying it. The count is forced to 0 when the
    // pointer is null, so a loop over the count never reads through null.
    c.damageMult = combat->DamageMult.data.Get();
    c.damageMultCount = combat->DamageMult.data.Get() ? static_cast<u32>(combat->DamageMult.count) : 0;
    c.hitPoints = combat->HitPoints;
    c.buffedMaxHPScale = combat->BuffedMaxYRScale;
    c.gamePoints = combat->GamePoints;
  } else {
    // With no combat record only the hit points get a fallback value.
    c.hitPoints = 1.0f;
  }

  // Counter pattern.
  rank = 0;
  counterPattern.numCounterMoves = 0;
  const Vuva::NPCCounterPattern* pattern = asset->CounterPattern.Get();
  if (pattern) {
    rank = pattern->Rank;
    u32 n = pattern->Counters.count;
    // counterMoves has a fixed capacity, so a longer pattern is reported and cut to its first
    // entries instead of writing past the array.
    if (n > zNPCCounterPattern::kMaxCounterMoves) {
      OSReport("zNPCTemplate: template %016llx: a counter pattern of %u counters; the first %u are kept\n",
               static_cast<unsigned long long>(asset->base.id), n, zNPCCounterPattern::kMaxCounterMoves);
      n = zNPCCounterPattern::kMaxCounterMoves;
    }
    const Vuva::NPCCounter* counters = pattern->Counters.data.Get();
    if (!counters) n = 0;
    counterPattern.numCounterMoves = n;
    for (u32 i = 0; i < n; ++i) {
      counterPattern.counterMoves[i].pattern = counters[i].pattern;
      counterPattern.counterMoves[i].timeToReact = counters[i].timeToReact;
    }
  }

  // Head tracking.
  zNPCHeadTrackParams& h = headTrackParams;
  h.firstBone = asset->FirstHeadBone;
  h.lastBone = asset->LastHeadBone;
  h.facingDirBone = asset->FacingDirBone;
  h.aimStartBoneOffset = asset->AimStartBoneOffset;
  // The lower limits are stored as positive degrees and negated here: a MinPitch of 30 becomes
  // about -0.52 radians, a MaxPitch of 30 about +0.52.
  h.minPitch = -asset->MinPitch * xPI / 180.0f;
  h.maxPitch = asset->MaxPitch * xPI / 180.0f;
  h.minYaw = -asset->MinYaw * xPI / 180.0f;
  h.maxYaw = asset->MaxYaw * xPI / 180.0f;
  h.stopTrackingDistance = asset->StopTrackDistance;
  h.yawOnlyMode = asset->YawOnlyMode != 0;
}

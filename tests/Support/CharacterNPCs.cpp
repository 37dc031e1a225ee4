/*
 * Puts a skinned NPC into an entity world from records written on the spot. The records form a
 * chain by uid: the NPC names its template, the template names a character record, and that names
 * the model prototype. Call AddCharacterNPCTemplate, then AddCharacterNPC for the asset, then
 * MakeCharacterNPC for a live object, and end with FreeCharacterNPC.
 */
#include "tests/Support/CharacterNPCs.h"

#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCType.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SkinnedCharacter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TestSupport {

std::vector<u8> CharacterRecord(u64 prototype, u64 animationSet) {
  Tools::SchemaWriter w(Vuva::kCharacterAssetsRecord);
  auto root = w.Root();
  root.Embed("ModelInstance").SetU64("modelPrototypeID", prototype);
  root.SetU64("AnimationSet", animationSet);
  return w.Finish();
}

void AddCharacterNPCTemplate(EntityWorld& world, u64 templ, u64 character) {
  world.Add(character, Util::RTTID_CharacterAssets, CharacterRecord(SkinnedCharacter::kProto));

  Tools::SchemaWriter w(Vuva::kNPCTemplateRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), templ, Util::g_rttidDataTable[Util::RTTID_NPCTemplate].wmlType, 0);
  root.SetU64("ChrAssetID", character).Set("CollisionShape", 7u).Set("ModelScaleMult", 1.0f);
  // BoundScaleV is an array written one element at a time; the third argument is the index.
  for (int i = 0; i < 3; ++i) root.Set("BoundScaleV", 1.0f, i);
  world.Add(templ, Util::RTTID_NPCTemplate, w.Finish());
}

Vuva::NPCAsset* AddCharacterNPC(EntityWorld& world, u64 uid, u64 templ, float x, float y) {
  const u32 hash = Util::g_rttidDataTable[Util::RTTID_NPCGeneric].wmlType;
  Tools::SchemaWriter w(Vuva::kNPCAssetRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), uid, hash, eBaseFlag_Enabled);
  auto ent = root.Embed("EntAsset");
  // The uid, type hash and flags are written twice, once for the NPC record's base and once for
  // the base inside its embedded entity asset, and the two should agree.
  WriteBase(ent.Embed("base"), uid, hash, eBaseFlag_Enabled);
  ent.Set("Pos", x, 0).Set("Pos", y, 1).Set("Pos", 0.0f, 2);
  for (int i = 0; i < 3; ++i) ent.Set("Scale", 1.0f, i);
  root.SetU64("NPCTemplate", templ).Set("EnemyFlags", 1u);
  WriteLinks(w, root.Embed("EventLinksNew"), {});
  world.Add(uid, Util::RTTID_NPCGeneric, w.Finish());
  // Looked up again after Add so that the caller gets the world's asset, not the writer's bytes.
  // The const is cast away because MakeCharacterNPC takes a mutable asset to prepare.
  return const_cast<Vuva::NPCAsset*>(static_cast<const Vuva::NPCAsset*>(World::GetEntityManager()->FindAsset(uid)));
}

zNPCBase* MakeCharacterNPC(Vuva::NPCAsset* asset) {
  zNPCBase* npc = zNPCRegistry::GetNPCType(eNPCType_NPCGeneric)->allocateNPCFunction(nullptr);
  // A failed allocation is handed on as null, which callers must check: FreeCharacterNPC
  // dereferences its argument.
  if (!npc) return nullptr;
  npc->XBaseInit(asset);
  zNPCAsset_Prepare(asset);
  npc->BaseInitialize();
  return npc;
}

void FreeCharacterNPC(zNPCBase* npc) {
  npc->Detached(&npc->npcStatus);
  npc->Uninitialize(&npc->npcStatus);
  // The destructor is called by hand and the memory then returned to the global heap, in place of
  // a delete expression. The NPC is detached and uninitialised first, while it is still a whole
  // object.
  npc->~zNPCBase();
  Memory::FreeGlobalHeap(npc, Memory::GlobalHeap);
}

}  // namespace TestSupport

// Generic NPCs of the small skinned character (tests/Support/SkinnedCharacter.h),
// their assets written by the tools into an entity world: the character
// asset (the character's model instance), a template naming it and NPC
// assets placed where the test wants them.
//
//   TestSupport::SkinnedCharacter::Add(assets);
//   TestSupport::AddCharacterNPCTemplate(world, kTemplate, kCharacter);
//   Vuva::NPCAsset* a = TestSupport::AddCharacterNPC(world, kNPC, kTemplate, -0.45f, -0.05f);
//   zNPCBase* npc = TestSupport::MakeCharacterNPC(a);      // its template, character and model found
//   ...
//   TestSupport::FreeCharacterNPC(npc);
#pragma once

#include "Game/AI/zNPCEntity.h"
#include "Platform/Types.h"
#include "tests/Support/EntityTestSupport.h"

#include <vector>

namespace TestSupport {

// A character record, as the tools write it, whose model instance shows the
// prototype, with the animation set (0 for none).
std::vector<u8> CharacterRecord(u64 prototype, u64 animationSet = 0);
// The character asset (uid character, the skinned character's model) and the
// template (uid templ) naming it.
void AddCharacterNPCTemplate(EntityWorld& world, u64 templ, u64 character);
// A generic NPC asset of the template standing at (x, y, 0), enabled.
Vuva::NPCAsset* AddCharacterNPC(EntityWorld& world, u64 uid, u64 templ, float x, float y);
// A generic NPC built by its type from the asset and initialised, which finds
// its template, its character and its model; nullptr when the type builds
// none.
zNPCBase* MakeCharacterNPC(Vuva::NPCAsset* asset);
// The NPC's model and play given back, the NPC uninitialised and freed.
void FreeCharacterNPC(zNPCBase* npc);

}  // namespace TestSupport

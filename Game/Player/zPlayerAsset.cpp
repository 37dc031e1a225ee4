/*
 * Attaches a scene record to a player the container already holds. Both creation and the slot
 * lookup go through zPlayerAssetPlayer, which alone turns the 1-based PlayerIndex into a container
 * entry. Creation attaches handle, template, model and animation table to that player;
 * zPlayerAssetBind later initialises and resets the same player from the same record, so the
 * container must be filled before either step.
 */
#include "Game/Player/zPlayerAsset.h"

#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/xJQAnimationSetEntity.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Player/zPlayerTemplate.h"

namespace Vuva {

namespace {
// pad and pad1 have no entry; every other member is listed, in the order of the struct.
constinit const Schema::Field kPlayerAssetFields[] = {
    SCHEMA_EMBED(xEntPlayerAsset, ent, kxEntAssetRecord),
    SCHEMA_VALUE(xEntPlayerAsset, PlayerIndex),
    SCHEMA_VALUE(xEntPlayerAsset, LightKitID),
    SCHEMA_VALUE(xEntPlayerAsset, shadowSettings),
    SCHEMA_VALUE(xEntPlayerAsset, shadowMaxDepth),
    SCHEMA_EMBED(xEntPlayerAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kxEntPlayerAssetRecord =
    SCHEMA_RECORD(xEntPlayerAsset, "PlayerJQ", kPlayerAssetFields, 8);
SCHEMA_REGISTER(kxEntPlayerAssetRecord, Schema::kTypeTable);

World::Entity* xEntPlayerAsset::Create(World::EntityHandleBase* handle, xEntPlayerAsset* asset) {
  // The only failure exit. Past it, a missing character, template or animation set leaves that
  // part unset and the player is still returned.
  zNetPlayer* player = zPlayerAssetPlayer(asset);
  if (!player) return nullptr;
  const int n = static_cast<s32>(asset->PlayerIndex) - 1;
  player->TotalHackReplaceHandle(handle);

  const World::EntityManager* mgr = World::GetEntityManager();
  const u64 chrID = zPlayerResources::GetCharacterAssetID(static_cast<unsigned>(n));
  const zCharacterAsset* chr = zCharacterAssetOf(chrID);

  const u64 templateID = zPlayerResources::GetPlayerTemplateID(static_cast<unsigned>(n));
  const World::EntityHandleBase* th = templateID && mgr ? mgr->FindHandle(templateID) : nullptr;
  // An entity of another class casts to null, so a wrong template id reads the same as no
  // template.
  player->m_playerTemplate = th ? dynamic_cast<zPlayerTemplate*>(th->GetEntity()) : nullptr;

  // A model that already exists is kept, and then this record's shadow settings are not applied.
  if (chr && !player->jqModel.data) {
    // The placed player's shadow settings apply to this model alone.
    World::ModelInstanceAsset settings = chr->ModelInstance;
    if (asset->shadowMaxDepth != 0.0f) settings.shadowMaxDepthOverride = asset->shadowMaxDepth;
    // Written even when 0, whereas a depth of 0 keeps the character's own value.
    settings.shadowOverrideID[1] = asset->shadowSettings;
    player->jqModel.Create(settings, World::eCastShadow);
  }
  // The table holds the player's actions' states, and those of the
  // character's animation set when it is loaded.
  if (!player->playerAnimTable) player->playerAnimTable = player->CreateAnimTable();
  if (xJQAnimationSetEntity* set = chr ? xJQAnimationSetEntity::Find(chr->GetAnimationSetID()) : nullptr)
    set->FillTable(player->playerAnimTable, false, true);

  player->baseType = Util::RTTID_PlayerJQ;
  player->baseFlags |= eBaseFlag_IsEntity;
  player->id = asset->ent.base.id;
  player->SetViewport(-1);
  player->m_charAssets = chr;
  return player;
}

namespace {
World::Entity* CreatePlacedPlayer(World::EntityHandleBase* handle, void* asset) {
  return xEntPlayerAsset::Create(handle, static_cast<xEntPlayerAsset*>(asset));
}
const Util::RTTID_Registrar gPlacedPlayerRegistrar(Util::RTTID_PlayerJQ, nullptr, &CreatePlacedPlayer);
}  // namespace

}  // namespace Vuva

// The cast relies on ent being the first member of the player record, so both share one address.
const Vuva::xEntPlayerAsset* zPlayerAssetOf(const Vuva::xEntAsset* asset) {
  if (!asset || static_cast<u32>(asset->base.baseType) != Util::RTTID_PlayerJQ) return nullptr;
  return reinterpret_cast<const Vuva::xEntPlayerAsset*>(asset);
}

zNetPlayer* zPlayerAssetPlayer(const Vuva::xEntPlayerAsset* asset) {
  if (!asset || !globals.players) return nullptr;
  const s32 index = asset->PlayerIndex;
  // The slot is range-checked before the subtraction and then against the live count: with 2
  // players, index 2 gives c[1] and index 3 gives null.
  if (index < 1 || index > zPlayerContainer::kCapacity) return nullptr;
  zPlayerContainer& c = *globals.players;
  return index - 1 < c.numPlayers ? c[index - 1] : nullptr;
}

void zPlayerAssetBind(zNetPlayer* player, Vuva::xEntPlayerAsset* asset, const void* characterAsset) {
  if (!player || !asset) return;
  // Must come before Init, which is handed this same entity part. Without a character asset the
  // record's own model instance stays.
  if (characterAsset) asset->ent.modelInstance = static_cast<const Vuva::CharacterAssets*>(characterAsset)->ModelInstance;
  player->Init(&asset->ent);
  zPlayerReset(player);
}

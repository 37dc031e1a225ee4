/*
 * Registers the connector's asset layout and its creation function, then runs the connector from
 * scene events. SceneBegin resolves the widgets and the followed character, a move event places
 * the widgets at once, and Update repeats the move each frame while active and continuousUpdate
 * are both set. SceneEnd frees the widget list, and a null list marks the connector as not set up,
 * which stops the events and Update alike. The inventory's count query is here too.
 */
#include "Game/Player/zPlayerLocationEntConnector.h"

#include "Core/x/xBase.h"
#include "Core/x/xEnt.h"
#include "Core/x/xModel.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/Player/zNetPlayer.h"

namespace Vuva {

namespace {
// Lists the struct's fields in order, leaving out the padding. The table must change together with
// the struct, since the schema sees just what is listed here.
constinit const Schema::Field kConnectorFields[] = {
    SCHEMA_EMBED(Player_Location_Ent_Connector, base, kxBaseAssetRecord),
    SCHEMA_ARRAY(Player_Location_Ent_Connector, Widgets, Schema::Data(8, {}, 8)),
    SCHEMA_VALUE(Player_Location_Ent_Connector, Player),
    SCHEMA_VALUE(Player_Location_Ent_Connector, ContinuousUpdate),
    SCHEMA_VALUE(Player_Location_Ent_Connector, MatchOrientation),
    SCHEMA_VALUE(Player_Location_Ent_Connector, OffsetIsLocal),
    SCHEMA_VALUE(Player_Location_Ent_Connector, VectorOffset),
    SCHEMA_VALUE(Player_Location_Ent_Connector, UseAssetOffset),
    SCHEMA_EMBED(Player_Location_Ent_Connector, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kPlayerLocationEntConnectorRecord =
    SCHEMA_RECORD(Player_Location_Ent_Connector, "Player_Location_Ent_Connector", kConnectorFields, 8);
SCHEMA_REGISTER(kPlayerLocationEntConnectorRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* Player_Location_Ent_Connector::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zPlayerLocationEntConnector, Player_Location_Ent_Connector>(handle, asset);
}

static const Util::RTTID_Registrar gConnectorRegistrar(Util::RTTID_Player_Location_Ent_Connector, nullptr,
                                                       &Player_Location_Ent_Connector::Create);

}  // namespace Vuva

namespace {

void ConnectorEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zPlayerLocationEntConnector*>(to)->HandleEvent(from, event, params);
}

// The character an object is, when it is a player or an NPC.
World::xJQEntity* CharacterOf(xBase* object) {
  if (!object) return nullptr;
  // An exact type match needs a single cast. The casts below also accept classes derived from
  // zNetPlayer and NPCs, and give null for any other object, in which case move events are
  // ignored.
  if (object->baseType == zNetPlayer::kRTTID) return dynamic_cast<World::xJQEntity*>(object);
  if (auto* player = dynamic_cast<zNetPlayer*>(object)) return player;
  return dynamic_cast<zNPCEntity*>(object);
}

}  // namespace

zPlayerLocationEntConnector::zPlayerLocationEntConnector(World::EntityHandleBase* handle,
                                                         const Vuva::Player_Location_Ent_Connector* a)
    : xJQEntity(handle), asset(a) {
  if (!a) return;
  xBaseInit(this, &a->base);
  eventFunc = ConnectorEventWrapper;
  // Points into the asset, so the asset must outlive the connector.
  linkArray = &a->EventLinksNew;
}

void zPlayerLocationEntConnector::Setup() {
  if (!asset) return;
  numWidgets = static_cast<int>(asset->Widgets.count);
  // The trailing parentheses clear the entries to null, and the mover skips null widgets. At least
  // one slot is allocated, so an asset with no widgets still counts as set up.
  ents.reset(new xEnt*[numWidgets > 0 ? numWidgets : 1]());
  const BE<u64>* uids = asset->Widgets.data.Get();
  for (int i = 0; i < numWidgets && uids; ++i) ents[i] = xBaseAsEnt(zSceneFindObject(static_cast<u64>(uids[i])));
  attachEnt = CharacterOf(zSceneFindObject(static_cast<u64>(asset->Player)));
  continuousUpdate = asset->ContinuousUpdate != 0;
  active = false;
  vectorOffset = xVec3{asset->VectorOffset[0], asset->VectorOffset[1], asset->VectorOffset[2]};
  useAssetOffset = asset->UseAssetOffset != 0;
}

void zPlayerLocationEntConnector::Update(float) {
  if (ents && active && continuousUpdate) MoveEntsToPlayerLocation();
}

void zPlayerLocationEntConnector::Exit() { ents.reset(); }

void zPlayerLocationEntConnector::HandleEvent(xBase*, u32 event, Vuva::EventAny*) {
  switch (event) {
    case kMovetoPlayerLocation:
      if (!ents || !attachEnt) return;
      // Update needs this flag to go on moving the widgets. The call below moves them now, without
      // waiting for the next frame.
      if (continuousUpdate) active = true;
      MoveEntsToPlayerLocation();
      break;
    case kStopMovetoPlayerLocation:
      if (ents) active = false;
      break;
    case kSceneBegin:
      Setup();
      break;
    case kSceneEnd:
      Exit();
      break;
    default:
      break;
  }
}

void zPlayerLocationEntConnector::MoveEntsToPlayerLocation() {
  const World::xJQModel* followed = attachEnt ? attachEnt->jqModel.data : nullptr;
  if (!ents || !followed) return;  // a character without a model moves nothing
  const xMat4x3& m = followed->Mat;
  for (int i = 0; i < numWidgets; ++i) {
    xEnt* widget = ents[i];
    World::xJQModel* model = widget ? widget->jqModel.data : nullptr;
    if (!model) continue;
    // Copied for each widget, because the steps below may replace or turn it. An asset offset
    // takes the place of the shared vector and is not added to it.
    xVec3 off = vectorOffset;
    if (useAssetOffset && widget->asset) off = widget->asset->GetPos();
    if (asset->OffsetIsLocal) {
      xMat3x3 rot;
      // Normalising drops the character's scale, so a local offset 2 units long stays 2 units long
      // beside a character scaled by 1.5.
      xMat3x3Normalize(&rot, &m);
      xVec3 turned;
      xMat3x3RMulVec(&turned, &rot, &off);
      off = turned;
    }
    if (asset->MatchOrientation)
      model->Mat = m;
    else
      model->Mat.pos = m.pos;
    // Added last, since both branches above overwrite the position. As that position is fresh on
    // each call, nothing accumulates: a character at x = 10 with an offset of 2 puts the widget at
    // 12 every frame.
    model->Mat.pos += off;
  }
}

zPlayerInventory zNetPlayer::inventory;

unsigned zPlayerInventory::GetItemCount(const Vuva::InventoryItemAsset* item, int list) const {
  if (!item || list != 0) return 0;
  for (int i = 0; i < itemCount; ++i)
    if (itemList[i] && itemList[i]->asset == item) return itemList[i]->count;
  return 0;
}

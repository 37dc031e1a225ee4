/*
 * Registers the record and factory of an element that draws nothing, and connects its event links
 * when it is initialised.
 */
#include "Game/UI/zUIController.h"

#include "Engine/Util/RTTID.h"

namespace Vuva {

namespace {
using namespace Schema;

constinit const Field kUIControllerFields[] = {
    SCHEMA_EMBED(UI_Controller, ui, kzUIRecord),
    SCHEMA_EMBED(UI_Controller, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Record kUIControllerRecord = SCHEMA_RECORD(UI_Controller, "UI_Controller", kUIControllerFields, 8);
SCHEMA_REGISTER(kUIControllerRecord, Schema::kTypeTable | Schema::kWmlCase);

// The cast is unchecked, so asset must point to a UI_Controller record.
World::Entity* UI_Controller::Create(World::EntityHandleBase* handle, void* asset) {
  auto* c = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zUIController(handle);
  zUI_Init(c, &static_cast<const UI_Controller*>(asset)->ui);
  return c;
}

namespace {
const Util::RTTID_Registrar gUIController(Util::RTTID_UI_Controller, nullptr, &UI_Controller::Create);
}  // namespace

}  // namespace Vuva

void zUIController::DoInit() {
  zUI::DoInit();
  // Points into the asset rather than copying the links, so the asset must stay in memory while
  // they are used.
  linkArray = &reinterpret_cast<const Vuva::UI_Controller*>(asset)->EventLinksNew;
}

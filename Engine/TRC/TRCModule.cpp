#include "Engine/TRC/TRCModule.h"

#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Engine/TRC/Wii/SaveDataWii.h"

namespace TRC {

namespace {
TRCModule gTRCModule;
System::ModuleRegistrator gTRCModuleRegistration(&gTRCModule, "TRCModule");
}  // namespace

TRCModule* trcModule = &gTRCModule;

TRCModule::TRCModule() {
  events.stage[0] = EventBit(EventType::Startup);
  events.stage[2] = EventBit(EventType::Update);
}

const System::RelativePriority* TRCModule::GetPriority(int& count) const {
  using System::ModuleRegistrator;
  const u32 update = EventBit(EventType::Update);
  relations[0] = {System::PRIORITY_AFTER, ModuleRegistrator::Find("IO::PadModule"), update};
  relations[1] = {System::PRIORITY_AFTER, ModuleRegistrator::Find("IO::ConsolePadDeviceModule"), update};
  relations[2] = {System::PRIORITY_BEFORE, ModuleRegistrator::Find("ScaleformModule"), update};
  count = 3;
  return relations;
}

void TRCModule::Startup(int) {
  DiscErrorStartup();
  SetTextureDataLookup(&World::TextureResourceImage);
  saveLoad.Startup();
}

void TRCModule::Update(int) {
  trcPadManager.Update();
  saveLoad.Update();
  MsgBoxManager::Instance.Update();
}

}  // namespace TRC

/*
 * Joins the controller checks, the save data and the message-box queue to the engine's module
 * system through one static module object. Startup hands the other services the callbacks they
 * need, and Update then steps the three parts in a fixed order. A small adapter passes the native
 * pad device's accessory questions on to the module's pad manager.
 */
#include "Engine/TRC/TRCModule.h"

#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Engine/TRC/Wii/SaveDataWii.h"

namespace TRC {

namespace {
// Defined ahead of the registrator, so it is constructed before its address is registered.
TRCModule gTRCModule;
System::ModuleRegistrator gTRCModuleRegistration(&gTRCModule, "TRCModule");

// The pad manager's answers to the native pad device, which maps port 0's
// buttons by the controller the player is choosing during the start-up
// accessory check (types: 1 the remote, 2 the Classic Controller).
class PadManagerAccessoryChecks final : public IO::PadAccessoryChecks {
 public:
  bool CheckInitialAccessoryPrep(int chan) override { return Pads().CheckInitialAccessoryPrep(chan); }
  bool CheckInitialAccessory(int chan) override { return Pads().CheckInitialAccessory(chan); }
  bool CheckLockToHolding() override { return Pads().CheckLockToHolding(); }
  bool CheckHolding(int type) override { return Pads().CheckHolding(Type(type)); }
  void SetupInitialHoldingType(int type) override { Pads().SetupInitialHoldingType(Type(type)); }
  bool CheckPadAccessoryChangeConfirm(int chan) override { return Pads().CheckPadAccessoryChangeConfirm(chan); }
  bool CheckPreviousAccessoryActivity(int chan, int type) override {
    return Pads().CheckPreviousAccessoryActivity(chan, Type(type));
  }

 private:
  static TRCPadManager& Pads() { return gTRCModule.trcPadManager; }
  // The number is taken over unchanged, so callers depend on the values of AccessoryType.
  static TRCPadManager::AccessoryType Type(int type) { return static_cast<TRCPadManager::AccessoryType>(type); }
};
PadManagerAccessoryChecks gPadAccessoryChecks;
}  // namespace

TRCModule* trcModule = &gTRCModule;

TRCModule::TRCModule() {
  // Each event is asked for in a single phase, which is why Startup and Update ignore their phase
  // argument.
  events.stage[0] = EventBit(EventType::Startup);
  events.stage[2] = EventBit(EventType::Update);
}

const System::RelativePriority* TRCModule::GetPriority(int& count) const {
  using System::ModuleRegistrator;
  const u32 update = EventBit(EventType::Update);
  // The array is a member because the caller receives a pointer to it; each call fills it again.
  relations[0] = {System::PRIORITY_AFTER, ModuleRegistrator::Find("IO::PadModule"), update};
  relations[1] = {System::PRIORITY_AFTER, ModuleRegistrator::Find("IO::ConsolePadDeviceModule"), update};
  relations[2] = {System::PRIORITY_BEFORE, ModuleRegistrator::Find("ScaleformModule"), update};
  count = 3;
  return relations;
}

void TRCModule::Startup(int) {
  DiscErrorStartup();
  SetTextureDataLookup(&World::TextureResourceImage);
  IO::PadNative::SetAccessoryChecks(&gPadAccessoryChecks);
  saveLoad.Startup();
}

void TRCModule::Update(int) {
  trcPadManager.Update();
  saveLoad.Update();
  // Comes last, so prompts queued or removed by the controller checks above count in this same
  // step.
  MsgBoxManager::Instance.Update();
}

}  // namespace TRC

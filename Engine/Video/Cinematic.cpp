/*
 * Holds the registered elements in a fixed array and passes each update's step time to them.
 * Startup allocates the array and lends it to the pool; adding and removing work on that pool, and
 * Shutdown takes the array away from it before freeing it.
 */
#include "Engine/Video/Cinematic.h"

#include "Engine/Memory/Memory.h"
#include "Engine/System/Globals.h"
#include "Platform/OS/OS.h"

namespace Video {

CinematicModule cinematicModule;
System::ModuleRegistrator gCinematicModuleRegistration(&cinematicModule, "CinematicModule");

CinematicModule::CinematicModule() {
  events.stage[2] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::Update);
}

void CinematicModule::Startup(int) {
  if (storage) return;
  storage = NewArray<ICinematicElement*>(Memory::GlobalHeap, eMemMgrTag_Cinematic, kCapacity);
  elements.SetPool(storage, kCapacity);
}

void CinematicModule::Shutdown(int) {
  if (!storage) return;
  elements.SetPool(nullptr, 0);
  DeleteArray(Memory::GlobalHeap, storage, kCapacity);
  storage = nullptr;
}

void CinematicModule::Update(int) {
  const float dt = Globals::ReadDT();
  // The size is read again on each pass, so an element added during the loop is updated too. If
  // the element at 0 of three removes itself, the third moves to 0 and waits for the next update.
  for (int i = 0; i < elements.Size(); ++i) elements[i]->CinematicUpdate(dt);
}

bool AddCinematic(ICinematicElement* element) {
  if (!element) return false;
  if (cinematicModule.elements.Full()) {
    OSReport("Video: cinematic refused: all %d places are taken\n", cinematicModule.elements.Capacity());
    return false;
  }
  return cinematicModule.elements.PushBack(element);
}

void RemoveCinematic(ICinematicElement* element) {
  if (!element) return;
  Util::PoolArray<ICinematicElement*>& a = cinematicModule.elements;
  for (int i = 0; i < a.Size();) {
    if (a[i] == element) {
      a.Remove(i, nullptr);  // the last element takes this place, which is looked at again
    } else {
      ++i;
    }
  }
}

}  // namespace Video

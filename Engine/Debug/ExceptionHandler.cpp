/*
 * Frees the map-file buffers of the exception handler and tells the module system its place in the
 * start-up order.
 */
#include "Engine/Debug/ExceptionHandler.h"

#include "Engine/Memory/Memory.h"

namespace Debug {

ExceptionHandler::~ExceptionHandler() {
  active = false;
  Memory::FreeGlobalHeap(mapFileData.mapFuncStrings, Memory::GlobalHeap);
  Memory::FreeGlobalHeap(mapFileData.mapFuncList, Memory::GlobalHeap);
  mapFileData.mapFuncStrings = nullptr;
  mapFileData.mapFuncList = nullptr;
}

const System::RelativePriority* ExceptionHandler::GetPriority(int& count) const {
  // The relation is a member because the returned pointer must outlive the call; each call fills
  // it afresh.
  relation = System::RelativePriority{System::PRIORITY_AFTER, System::ModuleRegistrator::Find("IO::MediaModule"),
                                      EventBit(EventType::Startup)};
  count = 1;
  return &relation;
}

}  // namespace Debug

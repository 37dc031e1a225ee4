// Checks of the program's registered modules: each one's event masks per
// phase and its one after-relation (or none); or every relation of modules
// with several.
//
//   const TestSupport::ModuleWant wants[] = {{"Time", {SU, 0, 0, 0}, nullptr, 0}, ...};
//   TestSupport::ExpectRegisteredModules(wants);
#pragma once

#include "Platform/Types.h"

#include <span>

namespace TestSupport {

struct ModuleWant {
  const char* name;
  u32 mask[4];
  const char* after;  // the one relation's associate (runs after it), or null for none
  u32 relationEvents;
};

void ExpectRegisteredModules(std::span<const ModuleWant> wants);

// One ordering relation of a registered module.
struct RelationWant {
  const char* module;
  int order;  // System::PRIORITY_BEFORE or PRIORITY_AFTER
  const char* associate;
  u32 events;
};

// Each named module states exactly the relations listed for it.
void ExpectModuleRelations(std::span<const RelationWant> wants);

}  // namespace TestSupport

// The animation tables of the world objects that animation sets name by
// their set type (springboards, breakaway platforms): the set's entity asks
// these for its table and gives it back when it unloads. Registered once at
// start-up.
//
//   zObjectAnimTablesRegister();
#pragma once

#include "Game/Effects/xJQAnimationSetEntity.h"

class zObjectAnimTables : public xAnimSetObjectTables {
 public:
  xAnimTable* CreateSpringboardTable(u64 uid) override;
  void RemoveSpringboardTable(u64 uid) override;
  xAnimTable* CreateBreakawayTable(u64 uid) override;
  void RemoveBreakawayTable(u64 uid) override;
};

// The one instance into the animation sets' object tables.
void zObjectAnimTablesRegister();

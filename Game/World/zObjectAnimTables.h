// The animation tables of the world objects' animation sets, answered for
// the animation sets' object tables; registered once at start-up.
#pragma once

#include "Game/Effects/xJQAnimationSetEntity.h"

class zObjectAnimTables : public xAnimSetObjectTables {
 public:
  xAnimTable* CreateBreakawayTable(u64 uid) override;
  void RemoveBreakawayTable(u64 uid) override;
};

// The one instance into the animation sets' object tables.
void zObjectAnimTablesRegister();

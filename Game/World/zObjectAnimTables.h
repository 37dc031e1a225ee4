// The animation tables of the world objects that animation sets name by
// their set type: the set's entity asks these for its table and gives it
// back when it unloads. Registered once at start-up.
//
//   zObjectAnimTablesRegister();
#pragma once

#include "Game/Effects/xJQAnimationSetEntity.h"

class zObjectAnimTables : public xAnimSetObjectTables {
 public:
  xAnimTable* CreateSpringboardTable(u64 uid) override;
  void RemoveSpringboardTable(u64 uid) override;
};

void zObjectAnimTablesRegister();

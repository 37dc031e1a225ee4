#include "Game/World/zObjectAnimTables.h"

#include "Game/World/zSpringboard.h"

xAnimTable* zObjectAnimTables::CreateSpringboardTable(u64 uid) { return zSpringboard::CreateAnimTable(uid); }
void zObjectAnimTables::RemoveSpringboardTable(u64 uid) { zSpringboard::RemoveAnimTable(uid); }

void zObjectAnimTablesRegister() {
  static zObjectAnimTables tables;
  xAnimSetSetObjectTables(&tables);
}

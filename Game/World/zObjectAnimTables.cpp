#include "Game/World/zObjectAnimTables.h"

#include "Game/World/zBreakawayPlatform.h"

xAnimTable* zObjectAnimTables::CreateBreakawayTable(u64 uid) { return zBreakawayPlatform::CreateAnimTable(uid); }
void zObjectAnimTables::RemoveBreakawayTable(u64 uid) { zBreakawayPlatform::RemoveAnimTable(uid); }

void zObjectAnimTablesRegister() {
  static zObjectAnimTables tables;
  xAnimSetSetObjectTables(&tables);
}

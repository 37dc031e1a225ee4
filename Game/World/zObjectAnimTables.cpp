/*
 * Forwards requests for springboard and breakaway platform animation tables to the classes that
 * make them, through one registered object.
 */
#include "Game/World/zObjectAnimTables.h"

#include "Game/World/zBreakawayPlatform.h"
#include "Game/World/zSpringboard.h"

xAnimTable* zObjectAnimTables::CreateSpringboardTable(u64 uid) { return zSpringboard::CreateAnimTable(uid); }
void zObjectAnimTables::RemoveSpringboardTable(u64 uid) { zSpringboard::RemoveAnimTable(uid); }
xAnimTable* zObjectAnimTables::CreateBreakawayTable(u64 uid) { return zBreakawayPlatform::CreateAnimTable(uid); }
void zObjectAnimTables::RemoveBreakawayTable(u64 uid) { zBreakawayPlatform::RemoveAnimTable(uid); }

void zObjectAnimTablesRegister() {
  // Static, so the address handed over stays valid after this returns.
  static zObjectAnimTables tables;
  xAnimSetSetObjectTables(&tables);
}

/*
 * Keeps one current text host behind a pointer that is never null, so callers can use it before
 * any host is registered.
 */
#include "Core/x/xTextHost.h"

#include "Core/x/xBase.h"
#include "Core/x/xUIDMgr.h"

namespace {
xTextHost gNoTextHost;
xTextHost* gTextHost = &gNoTextHost;
}  // namespace

u64 xTextHost::FindUID(u32 nameHash) { return xUIDMgrFindUID(nameHash); }
xBase* xTextHost::FindObject(u64 id) { return id ? zSceneFindObject(id) : nullptr; }

void xTextSetHost(xTextHost* host) { gTextHost = host ? host : &gNoTextHost; }
xTextHost& xTextHostGet() { return *gTextHost; }

// The drive-link events of world objects that ride others: "DrivenBy"
// attaches the object to a driver (the parameters' uid, or the sender
// without one), "DrivenbyOn" / "DrivenbyOff" switch the ride, and
// "DrivenbyDestroy" leaves it.
//
//   if (zDriveEvent(this, from, event, params)) return;
#pragma once

#include "Platform/Types.h"

class xBase;
namespace Vuva {
class EventAny;
}
namespace World {
class xJQEntity;
}

enum : u32 {
  eDriveEvent_DrivenBy = 0x3FE52B13,
  eDriveEvent_DrivenbyOn = 0x3954A566,
  eDriveEvent_DrivenbyOff = 0x56509F60,
  eDriveEvent_DrivenbyDestroy = 0xF9090A3B,
};

// Handles one of the four events on the object; false for any other event.
// A "DrivenBy" without parameters attaches at bonesWithoutParams (both the
// driver's and the object's bone).
bool zDriveEvent(World::xJQEntity* object, xBase* from, u32 event, Vuva::EventAny* params,
                 int bonesWithoutParams = 0);

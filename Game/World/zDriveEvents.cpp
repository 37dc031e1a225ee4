/*
 * Handles the four events that tie an object to a driver, passing each to the object's own Drive
 * methods. The result tells the caller whether the event was one of these, not whether anything
 * was attached.
 */
#include "Game/World/zDriveEvents.h"

#include "Core/x/xBase.h"
#include "Core/x/xEvent.h"
#include "Core/x/xJQEntity.h"
#include "Platform/OS/OS.h"

bool zDriveEvent(World::xJQEntity* object, xBase* from, u32 event, Vuva::EventAny* params, int bonesWithoutParams) {
  switch (event) {
    case eDriveEvent_DrivenBy: {
      // The parameters: four flag bytes, the driver's uid at 8, the bones at
      // 16 and 20. Without parameters the sender drives.
      const u64 uid = params ? params->U64(8) : 0;
      // A uid of 0 also falls back to the sender, but a nonzero uid that yields no entity does
      // not. An object can't drive itself.
      auto* driver = dynamic_cast<World::xJQEntity*>(uid ? zSceneFindObject(uid) : from);
      if (!driver || driver == object) return true;
      constexpr unsigned kBits[4] = {0x01, 0x02, 0x04, 0x80};
      unsigned flags = 0;
      // Each set byte adds its bit: bytes 0 and 3 give 0x01 | 0x80 = 0x81. Without parameters
      // flags stays 0.
      for (u32 i = 0; params && i < 4; ++i)
        if (params->Bool(i)) flags |= kBits[i];
      object->DriveAttach(driver, flags, params ? params->S32(16) : bonesWithoutParams,
                          params ? params->S32(20) : bonesWithoutParams);
      OSReport("Drive: %016llx carries %016llx\n", static_cast<unsigned long long>(object->id),
               static_cast<unsigned long long>(driver->id));
      return true;
    }
    case eDriveEvent_DrivenbyOn:
      object->DriveOn();
      return true;
    case eDriveEvent_DrivenbyOff:
      object->DriveOff();
      return true;
    case eDriveEvent_DrivenbyDestroy:
      object->DriveDetach();
      return true;
    default:
      return false;
  }
}

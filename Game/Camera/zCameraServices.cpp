/*
 * Instantiates the slot through which callers reach the registered camera services.
 */
#include "Game/Camera/zCameraServices.h"

#include "Game/App/zServiceSlot.h"

Z_SERVICE_SLOT(zCameraServices, Cameras)



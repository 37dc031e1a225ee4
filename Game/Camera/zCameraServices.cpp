#include "Game/Camera/zCameraServices.h"

#include "Game/App/zServiceSlot.h"

Z_SERVICE_SLOT(zCameraServices, Cameras)

#include "Game/Camera/zCam.h"

xCam* zCam::zCamGetDefault() { return zServices::Cameras().DefaultCamera(*this); }

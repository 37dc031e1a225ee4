/*
 * Instantiates the slot that holds zSceneFrameServices, under the accessor name SceneFrame.
 */
#include "Game/Scene/zSceneServices.h"

#include "Game/App/zServiceSlot.h"

Z_SERVICE_SLOT(zSceneFrameServices, SceneFrame)

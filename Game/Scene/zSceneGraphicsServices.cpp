/*
 * Defines the service slot through which the scene's graphics answers are reached.
 */
#include "Game/Scene/zSceneGraphicsServices.h"

#include "Game/App/zServiceSlot.h"

Z_SERVICE_SLOT(zSceneGraphicsServices, SceneGraphics)

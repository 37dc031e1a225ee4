/*
 * Defines the service slot that backs zServices::Directions() for zDirectionServices.
 */
#include "Game/Scene/zDirectionServices.h"

#include "Game/App/zServiceSlot.h"

Z_SERVICE_SLOT(zDirectionServices, Directions)

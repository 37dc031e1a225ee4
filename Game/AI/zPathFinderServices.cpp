/*
 * Defines the service slot PathFinders for the zPathFinderServices interface.
 */
#include "Game/AI/zPathFinderServices.h"

#include "Game/App/zServiceSlot.h"

Z_SERVICE_SLOT(zPathFinderServices, PathFinders)

/*
 * Sets up two separate service slots, one per fitness interface.
 */
#include "Game/App/zFitnessServices.h"

#include "Game/App/zServiceSlot.h"

Z_SERVICE_SLOT(zFitnessServices, Fitness)
Z_SERVICE_SLOT(zFitnessFrameServices, FitnessFrame)

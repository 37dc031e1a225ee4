/*
 * Defines the service slot through which zServices hands out the zInputServices.
 */
#include "Game/Input/zInputServices.h"

#include "Game/App/zServiceSlot.h"

Z_SERVICE_SLOT(zInputServices, Inputs)

#include "Game/AI/zBTClientServices.h"

#include "Game/App/zServiceSlot.h"

Z_SERVICE_SLOT(zBTClientServices, BTClients)

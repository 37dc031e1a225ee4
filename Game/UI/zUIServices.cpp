#include "Game/UI/zUIServices.h"

#include "Game/App/zServiceSlot.h"

Z_SERVICE_SLOT(zMenuServices, Menus)
Z_SERVICE_SLOT(zMovieServices, Movies)
Z_SERVICE_SLOT(zUIFrameServices, UIFrame)

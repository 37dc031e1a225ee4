// Every service interface the game layer's areas offer one another and the
// fitness layer, gathered for the start-up and the frame, which call them all.
// Each interface lives in its area's folder; a caller that needs one area
// includes that area's header.
#pragma once

#include "Game/App/zFitnessServices.h"
#include "Game/UI/zUIServices.h"

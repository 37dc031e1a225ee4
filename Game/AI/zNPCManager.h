// The game modules of the NPC layer: the NPC manager, the NPC attack-slot
// manager and the search manager. Their scene phases and steps are the NPC
// layer's; until it fills them they keep the base's empty operations.
#pragma once

#include "Game/App/zModuleMgr.h"

class zNPCManager : public zModule {};
class zNPCNinjaManager : public zModule {};
class zSearchManager : public zModule {};

extern zNPCManager gNPCManager;
extern zNPCNinjaManager gNPCNinjaManager;
extern zSearchManager gSearchManager;

#include "Game/AI/zNPCManager.h"

zNPCManager gNPCManager;
zNPCNinjaManager gNPCNinjaManager;
zSearchManager gSearchManager;

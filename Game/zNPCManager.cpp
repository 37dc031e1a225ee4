/*
 * Defines the three global manager objects that the game shares.
 */
#include "Game/zNPCManager.h"

zNPCManager gNPCManager;
zNPCNinjaManager gNPCNinjaManager;
zSearchManager gSearchManager;

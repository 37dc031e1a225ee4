/*
 * Holds the current game host; setting null restores a default object.
 */
#include "Core/x/xGameHost.h"

namespace {
xGameHost gNothing;
xGameHost* gHost = &gNothing;
}  // namespace

void xGameSetHost(xGameHost* host) { gHost = host ? host : &gNothing; }
xGameHost& xGameGetHost() { return *gHost; }

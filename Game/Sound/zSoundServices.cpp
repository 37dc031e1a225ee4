/*
 * Expands the shared service-slot macro for zSoundServices under the name Sound.
 */
#include "Game/Sound/zSoundServices.h"

#include "Game/App/zServiceSlot.h"

Z_SERVICE_SLOT(zSoundServices, Sound)

#include "Game/UI/zUIServices.h"

#include "Engine/Scaleform/SFWrap.h"
#include "Engine/UI/Font.h"
#include "Game/App/zServiceSlot.h"

Z_SERVICE_SLOT(zMenuServices, Menus)
Z_SERVICE_SLOT(zMovieServices, Movies)
Z_SERVICE_SLOT(zUIFrameServices, UIFrame)

void zMovieServices::SetFontPrototype(u64 uid) { UI::FontModule::prototypeID = uid; }

void zUIFrameServices::RefreshMovieViewports() { Scaleform::SFWrap_RefreshViewports(); }

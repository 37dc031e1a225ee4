/*
 * Checks that the type table carries create and fix-up callbacks for the listed UI kinds, and that
 * registering the UI services gives groups a scene-setup hook and an update hook.
 */
#include "Game/UI/zUIServices.h"

#include "Engine/Util/RTTID.h"
#include "Game/App/zFrameHooks.h"
#include "Game/Scene/zSceneHooks.h"

#include <gtest/gtest.h>

namespace ui_kinds_registration_test {

TEST(UIKindsRegistration, EveryKindHasItsFixUpAndFactoryAndGroupsTheirSceneSteps) {
  Util::RTTID_TableInit();
  for (unsigned tid : {Util::RTTID_StringReference, Util::RTTID_UI_Text, Util::RTTID_UI_User_String,
                       Util::RTTID_UI_Image, Util::RTTID_UI_Model, Util::RTTID_UI_Box, Util::RTTID_UI_Controller,
                       Util::RTTID_UI_Group}) {
    EXPECT_NE(Util::g_rttidDataTable[tid].createCB, nullptr) << tid;
    EXPECT_NE(Util::g_rttidDataTable[tid].fixCB, nullptr) << tid;
  }
  // The callbacks above need only the table's init; the hooks are looked up after this call.
  zUIRegisterServices();
  EXPECT_NE(zSceneGetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_UI_Group), nullptr);
  EXPECT_NE(zFrameGetUpdateHook(Util::RTTID_UI_Group), nullptr);
}

}  // namespace ui_kinds_registration_test

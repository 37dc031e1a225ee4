// What the game sees of the movie services while no owner has registered
// its own: the font prototype the game names reaches the engine's fonts.
#include "Game/UI/zUIServices.h"

#include "Engine/UI/Font.h"

#include <gtest/gtest.h>

namespace {

TEST(MovieServices, TheFontPrototypeReachesTheEngineFontModule) {
  zMovieServices defaults;
  defaults.SetFontPrototype(0x123456789ull);
  EXPECT_EQ(UI::FontModule::prototypeID, 0x123456789ull);
  zServices::Movies().SetFontPrototype(0x77);
  EXPECT_EQ(UI::FontModule::prototypeID, 0x77u);
  UI::FontModule::prototypeID = 0;
}

}  // namespace

// The game's text host: the subtitle switches come from the game's globals,
// and the string tags go through the game's translator. (The box movie's
// calls are tested with a real movie among the movie entity's tests.)
#include "Game/Effects/zTextHost.h"

#include "Game/App/zGlobals.h"
#include "Engine/Scaleform/CustomTranslator.h"
#include "Engine/UI/Strings.h"
#include "Platform/GFx/GFxValue.h"
#include "tools/TextWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace text_host_test {

class GameTextHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zGlobalsReset();
    xTextSetHost(&host);
  }
  void TearDown() override {
    xTextSetHost(nullptr);
    zGlobalsReset();
  }
  zTextHost host;
};

TEST_F(GameTextHostTest, SwitchesComeFromTheGlobals) {
  EXPECT_FALSE(host.SubtitlesOn());
  globals.option_subtitles = 1;
  globals.hide_subtitles = 1;
  globals.fmvPlaying = true;
  EXPECT_TRUE(host.SubtitlesOn());
  EXPECT_TRUE(host.SubtitlesHidden());
  EXPECT_TRUE(host.FullScreenMoviePlaying());
}

TEST_F(GameTextHostTest, TheFlashTranslatorEvaluatesTagsOfLocalisedStrings) {
  std::vector<u8> blob = Tools::WriteStringTable({{"GREETING", "Hi {i:NAME}{c=FF0000FF}!"}, {"NAME", "Bob"}});
  World::StringsAssetBlobEntity* table =
      World::StringsBlobAsset::Create(nullptr, reinterpret_cast<World::StringsBlobAsset*>(blob.data()));
  ASSERT_NE(table, nullptr);
  zTextHostRegister();
  Scaleform::CustomTranslator t;
  GFxWChar result[64] = {};
  GFxTranslator::TranslateInfo info;
  info.pKey = u"=GREETING";
  info.pResult = result;
  info.ResultCapacity = 64;
  t.Translate(&info);
  EXPECT_EQ(std::u16string(result, info.ResultLength), u"Hi Bob!");
  Scaleform::SetTranslatorTagParser({});
  table->Destroy();
}

}  // namespace text_host_test

// The game's text host: the subtitle switches come from the game's globals
// and the box movie's calls go through the UI's movie calls.
#include "Game/Effects/zTextHost.h"

#include "Core/x/xJQEntity.h"
#include "Game/App/zGlobals.h"
#include "Game/UI/zUIServices.h"
#include "Engine/Scaleform/CustomTranslator.h"
#include "Engine/UI/Strings.h"
#include "Platform/GFx/GFxValue.h"
#include "tools/TextWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace text_host_test {

class MovieCalls : public zUIFrameServices {
 public:
  bool MovieIsPlaying(xBase* m) override { return m == playing; }
  void MoviePlay(xBase* m) override {
    log.push_back("play");
    playing = m;
  }
  void MovieStop(xBase* m) override {
    log.push_back("stop");
    if (m == playing) playing = nullptr;
  }
  void MovieInvokeArgs(xBase*, const char* function, const GFxValue* args, unsigned count) override {
    std::string s = function;
    for (unsigned i = 0; i < count; ++i)
      s += args[i].GetType() == GFxValue::VT_String ? std::string(" ") + args[i].GetString()
                                                   : " " + std::to_string(static_cast<int>(args[i].GetNumber()));
    log.push_back(s);
  }
  xBase* playing = nullptr;
  std::vector<std::string> log;
};

class GameTextHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zGlobalsReset();
    zServices::Register(&calls);
    xTextSetHost(&host);
  }
  void TearDown() override {
    xTextSetHost(nullptr);
    zServices::Register(static_cast<zUIFrameServices*>(nullptr));
    zGlobalsReset();
  }
  zTextHost host;
  MovieCalls calls;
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

TEST_F(GameTextHostTest, TheBoxMovieIsDrivenThroughTheMovieCalls) {
  auto box = std::make_unique<World::xJQEntity>(nullptr);
  globals.option_subtitles = 1;
  EXPECT_FALSE(host.MovieIsPlaying(box.get()));
  host.MoviePlay(box.get());
  EXPECT_TRUE(host.MovieIsPlaying(box.get()));
  const GFxValue args[2] = {GFxValue("Hello"), GFxValue(1.0)};
  host.MovieInvoke(box.get(), "AddText", args, 2);
  host.MovieStop(box.get());
  EXPECT_EQ(calls.log, (std::vector<std::string>{"play", "AddText Hello 1", "stop"}));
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

// The message box over a movie of a test scene: messages wait until the
// movie has stopped, timed ones hide after their time, untimed ones stay
// until another arrives.
#include "Game/UI/zUIFlashOnScreenText.h"

#include "Core/x/xEvent.h"
#include "Engine/Util/RTTID.h"
#include "tests/Game/UI/MovieCallTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "Game/UI/ztextbox.h"
#include "tools/DiscDescription.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using Strings = std::vector<std::string>;

// Checks the message box's queue, timing and choice of movie function by queueing messages,
// updating the box with chosen times and reading the calls that reached its movie. The box starts
// with a movie that is already playing, so a message shows only after MovieStops() and a further
// Update, and showing it plays the movie again. Calls arrive over the following frames, so
// Settle() comes before a look at the log, which is kept for each play of the movie. The derived
// fixture builds the box from a written record and feeds it events instead of direct calls.
class MessageBoxTest : public MovieCallTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    // The box is built before the movie exists, so it is given its player here, after the base
    // fixture is up.
    box.textBoxPlayer = Menu();
  }
  // The movie stops itself once the box is hidden, as the message-box movie
  // does; stepped until the host lets it go.
  void MovieStops() {
    menu->Stop(true);
    // Each round steps the host and then updates the movie, so that it notices its view has gone.
    // Eight rounds are the limit.
    for (int i = 0; i < 8 && !menu->IsStopped(); ++i) {
      Step();
      menu->DoUpdate(1.0f / 60.0f);
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the calling test
    // carries on.
    ASSERT_TRUE(menu->IsStopped());
  }
  // The host's frames run until a replayed movie has its view and the queued
  // calls have reached it.
  void Settle() {
    for (int i = 0; i < 4; ++i) Step();
  }

  // Has no record behind it; the text given here is what an empty message shows.
  zUIFlashOnScreenText box{nullptr, "Default text"};
};

// Play 1 of the movie is the fixture's own, so the first message is logged under play 2, with both
// its show and its hide, and the second under play 3.
TEST_F(MessageBoxTest, ATimedMessageHidesAfterItsTimeAndTheNextShowsOnceTheMovieStoppedAndStays) {
  box.Queue("First", 2.0f, false, false, false);
  box.Queue("Second", 0.0f, false, true, false);
  // The movie still plays, so neither message leaves the queue.
  box.Update(0.0f);
  EXPECT_FALSE(box.boxVisible) << "the movie still plays: the messages wait";
  EXPECT_EQ(box.QueuedCount(), 2);

  MovieStops();
  box.Update(0.0f);
  Settle();
  EXPECT_TRUE(box.boxVisible);
  EXPECT_TRUE(box.timerEnabled);
  EXPECT_EQ(box.QueuedCount(), 1);
  // 2.0 - 1.5 leaves 0.5 s; the next 0.6 s goes past the end and hides the box.
  box.Update(1.5f);
  EXPECT_TRUE(box.boxVisible) << "0.5 s left";
  box.Update(0.6f);
  Settle();
  EXPECT_FALSE(box.boxVisible) << "its 2 s are over";
  EXPECT_EQ(box.QueuedCount(), 1) << "the second waits for the movie to stop";

  MovieStops();
  box.Update(0.0f);
  EXPECT_TRUE(box.boxVisible);
  EXPECT_FALSE(box.timerEnabled) << "a time of 0 stays";
  // A long step shows that a message with time 0 has no timer to run out.
  box.Update(100.0f);
  EXPECT_TRUE(box.boxVisible);
  EXPECT_EQ(box.QueuedCount(), 0);
  EXPECT_EQ(box.head, 0) << "an empty queue starts again at 0";
  Settle();
  using Platform::GFx::ViewCallId;
  EXPECT_EQ(Calls(2, {ViewCallId::Invoke}), (Strings{"Invoke ShowMessageBox \"First\"", "Invoke HideMessageBox"}));
  EXPECT_EQ(Calls(3, {ViewCallId::Invoke}), (Strings{"Invoke ShowMessageBoxBtm \"Second\""}));
}

TEST_F(MessageBoxTest, ClearFirstHidesTheCurrentMessageAndAnUntimedOneGivesWayToTheNext) {
  MovieStops();
  box.Queue("Stay", 0.0f, false, false, false);
  box.Update(0.0f);
  ASSERT_TRUE(box.boxVisible);
  // The third argument asks for clear-first. The hide happens inside Queue, without waiting for an
  // Update, while the new message is only queued.
  box.Queue("Now", 0.0f, true, false, false);
  EXPECT_FALSE(box.boxVisible) << "clear-first hides the current message";
  EXPECT_EQ(box.QueuedCount(), 1);

  MovieStops();
  box.Update(0.0f);
  ASSERT_TRUE(box.boxVisible);
  ASSERT_FALSE(box.timerEnabled);
  box.Queue("Next", 1.0f, false, false, false);
  // The update only hides the untimed message. "Next" cannot show yet, because the movie has to
  // stop first.
  box.Update(0.0f);
  EXPECT_FALSE(box.boxVisible) << "a waiting message replaces an untimed one";
}

TEST_F(MessageBoxTest, ShowCallsTheFunctionOfItsAlignmentsAndAnEmptyTextShowsTheDefault) {
  struct Case {
    bool bottom, vert;
    const char* text;
    std::string expected;
  };
  // The two flags add to the function's name on their own, Vert before Btm, which gives four
  // functions. The last case also has an empty text and so shows the default.
  const Case cases[] = {
      {false, false, "A", "Invoke ShowMessageBox \"A\""},
      {true, false, "B", "Invoke ShowMessageBoxBtm \"B\""},
      {false, true, "C", "Invoke ShowMessageBoxVert \"C\""},
      {true, true, "", "Invoke ShowMessageBoxVertBtm \"Default text\""},
  };
  // Starts at the fixture's own play; each shown message then adds one.
  int play = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Hides the message of the previous case, so that the new one finds no box in its way once the
    // movie has stopped.
    box.HideTextBox();
    MovieStops();
    box.Queue(c.text, 0.0f, false, c.bottom, c.vert);
    box.Update(0.0f);
    ASSERT_TRUE(box.boxVisible);
    Settle();
    ++play;  // each show plays the stopped movie again
    EXPECT_EQ(Calls(play, {Platform::GFx::ViewCallId::Invoke}), (Strings{c.expected}));
  }
}

TEST_F(MessageBoxTest, ASeventeenthMessageIsDroppedAndWithoutAMovieNothingShows) {
  // The queue holds 16 messages; the 17th is dropped and those already waiting are kept.
  for (int i = 0; i < 17; ++i) box.Queue("m", 1.0f, false, false, false);
  EXPECT_EQ(box.QueuedCount(), 16);
  box.textBoxPlayer = nullptr;
  // Without a movie the update takes nothing from the queue, however much time passes.
  box.Update(5.0f);
  EXPECT_FALSE(box.boxVisible);
  EXPECT_EQ(box.QueuedCount(), 16) << "messages stay queued";
  box.ClearQueue();
  EXPECT_EQ(box.QueuedCount(), 0);
}

TEST_F(MessageBoxTest, TheSceneBeginEmptiesTheQueueAndStopsAVisibleBox) {
  MovieStops();
  box.Queue("a", 0.0f, false, false, false);
  box.Update(0.0f);
  ASSERT_TRUE(box.boxVisible);
  // Leaves one message shown and one waiting, so that SceneBegin has both to deal with.
  box.Queue("b", 0.0f, false, false, false);
  box.SceneBegin();
  EXPECT_FALSE(box.boxVisible);
  EXPECT_EQ(box.QueuedCount(), 0);
}

// The box as a scene object: written by the tools, set up with its movie,
// fed by events.
class MessageBoxObjectTest : public MessageBoxTest {
 protected:
  // Writes a box record, adds it to the world and activates it. A player of 0 leaves the movie to
  // be found by reference name in Setup(), which the caller has to run.
  zUIFlashOnScreenText* Object(u64 uid, u64 player) {
    Tools::SchemaWriter w(Vuva::kzUIFlashOnScreenTextAssetRecord);
    auto root = w.Root();
    const u32 hash = Util::g_rttidDataTable[Util::RTTID_UI_Flash_On_Screen_Text].wmlType;
    TestSupport::WriteBase(root.Embed("base"), uid, hash, eBaseFlag_Enabled);
    root.PointText("Text", "Record default");
    root.SetU64("scaleformPlayer", player);
    auto* o = dynamic_cast<zUIFlashOnScreenText*>(movies->Activate(world.AddHashed(uid, hash, w.Finish()))->GetEntity());
    // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT; callers
    // check for null themselves.
    EXPECT_NE(o, nullptr);
    return o;
  }
  // A "TextboxOn" record as a link carries it: written by the tools and
  // fixed up, so that its text is an address.
  Vuva::EventAny TextboxOn(const char* text, float time, bool clearFirst, bool bottom, bool vert) {
    Tools::SchemaWriter w(Vuva::kEventActionTextboxOnRecord);
    auto root = w.Root();
    root.PointText("Text", text);
    root.Set("DisplayTime", time).Set("ClearFirst", clearFirst).Set("AlignBottom", bottom).Set("AlignVert", vert);
    const std::vector<u8> bytes = w.Finish();
    records.push_back(std::make_unique<u8[]>(bytes.size()));
    u8* blob = records.back().get();
    std::memcpy(blob, bytes.data(), bytes.size());
    // The fix-up rewrites the copy in place for the address it lies at, so the blob must not be
    // moved afterwards.
    EXPECT_TRUE(Schema::Fix(Vuva::kEventActionTextboxOnRecord, blob, static_cast<u32>(bytes.size()),
                            Platform::AddressToWord(blob)));
    return Vuva::EventAny(blob, sizeof(Vuva::EventActionTextboxOn));
  }
  // Keeps the fixed-up records alive for the whole test, because the events' texts are addresses
  // into them. Each has its own allocation, so a growing vector does not move them.
  std::vector<std::unique_ptr<u8[]>> records;
};

TEST_F(MessageBoxObjectTest, TheEventIdsAreTheHashesOfTheirNamesAndTheRecordIsTheCaseOfTextboxOn) {
  EXPECT_EQ(xStrHash("TextboxOn"), zUIFlashOnScreenText::kEventTextboxOn);
  EXPECT_EQ(xStrHash("TextboxOff"), zUIFlashOnScreenText::kEventTextboxOff);
  EXPECT_EQ(xStrHash("TextboxClear"), zUIFlashOnScreenText::kEventTextboxClear);
  EXPECT_EQ(xStrHash("SceneBegin"), zUIFlashOnScreenText::kEventSceneBegin);
  EXPECT_EQ(Schema::FindWmlCase(zUIFlashOnScreenText::kEventTextboxOn), &Vuva::kEventActionTextboxOnRecord);
  // The record's own name leads to the same record as the short event name.
  EXPECT_EQ(Schema::FindWmlCase(xStrHash("EventActionTextboxOn")), &Vuva::kEventActionTextboxOnRecord);
}

TEST_F(MessageBoxObjectTest, SetUpFindsItsMovieByUidElseByItsReferenceName) {
  zUIFlashOnScreenText* byUid = Object(0x900, kMenu);
  zUIFlashOnScreenText* byName = Object(0x901, 0);
  // Names a uid that no object has.
  zUIFlashOnScreenText* none = Object(0x902, 0x999);
  ASSERT_TRUE(byUid && byName && none);
  EXPECT_STREQ(byUid->defaultText, "Record default");
  byUid->Setup();
  EXPECT_EQ(byUid->textBoxPlayer, menu);
  // Set up before the reference is named below. After that, the fallback by name could find a
  // movie for this box as well.
  none->Setup();
  EXPECT_EQ(none->textBoxPlayer, nullptr) << "no such object, and no reference named";
  Name("MessageBox_reference", kMenu);
  byName->Setup();
  EXPECT_EQ(byName->textBoxPlayer, menu);
}

TEST_F(MessageBoxObjectTest, EventsQueueShowHideAndClearMessages) {
  zUIFlashOnScreenText* o = Object(0xA00, kMenu);
  ASSERT_NE(o, nullptr);
  o->Setup();
  MovieStops();

  Vuva::EventAny first = TextboxOn("Lift", 2.0f, false, true, false);
  Vuva::EventAny second = TextboxOn("", 0.0f, false, false, true);
  zEntEvent(o, zUIFlashOnScreenText::kEventTextboxOn, &first);
  zEntEvent(o, zUIFlashOnScreenText::kEventTextboxOn, &second);
  // An event without a record must not queue anything, so the count stays at 2.
  zEntEvent(o, zUIFlashOnScreenText::kEventTextboxOn);  // no record: nothing
  ASSERT_EQ(o->QueuedCount(), 2);
  EXPECT_FLOAT_EQ(o->queue[0].displayTime, 2.0f);
  EXPECT_TRUE(o->queue[0].alignBottom && !o->queue[0].alignVert);
  o->Update(0.0f);
  ASSERT_TRUE(o->boxVisible);
  Settle();

  // Clear-first: the queue emptied and the shown message hidden; the new one next.
  Vuva::EventAny now = TextboxOn("Now", 0.0f, true, false, false);
  // Drops the waiting second message as well as hiding the shown one, so the queue holds just
  // "Now".
  zEntEvent(o, zUIFlashOnScreenText::kEventTextboxOn, &now);
  EXPECT_FALSE(o->boxVisible);
  Settle();
  ASSERT_EQ(o->QueuedCount(), 1);
  EXPECT_STREQ(o->queue[0].text, "Now");

  MovieStops();
  o->Update(0.0f);
  ASSERT_TRUE(o->boxVisible);
  Settle();
  zEntEvent(o, zUIFlashOnScreenText::kEventTextboxOff);
  EXPECT_FALSE(o->boxVisible);
  Settle();

  zEntEvent(o, zUIFlashOnScreenText::kEventTextboxOn, &second);
  // Empties the queue without showing the message that was just put in.
  zEntEvent(o, zUIFlashOnScreenText::kEventTextboxClear);
  EXPECT_EQ(o->QueuedCount(), 0);

  // An empty text shows the record's default.
  MovieStops();
  zEntEvent(o, zUIFlashOnScreenText::kEventTextboxOn, &second);
  o->Update(0.0f);
  ASSERT_TRUE(o->boxVisible);
  Settle();
  Strings shown;
  // Joins the logs of all four plays in order: nothing for the fixture's own play, then "Lift",
  // "Now" and the default text, the first two each with its hide.
  for (int play = 1; play <= 4; ++play)
    for (const std::string& c : Calls(play, {Platform::GFx::ViewCallId::Invoke})) shown.push_back(c);
  EXPECT_EQ(shown, (Strings{"Invoke ShowMessageBoxBtm \"Lift\"", "Invoke HideMessageBox", "Invoke ShowMessageBox \"Now\"",
                            "Invoke HideMessageBox", "Invoke ShowMessageBoxVert \"Record default\""}));
  // Queued while the default text still shows, so SceneBegin has both a waiting message and a
  // visible box to clear.
  zEntEvent(o, zUIFlashOnScreenText::kEventTextboxOn, &first);
  zEntEvent(o, zUIFlashOnScreenText::kEventSceneBegin);
  EXPECT_FALSE(o->boxVisible);
  EXPECT_EQ(o->QueuedCount(), 0);
}

// The records written from a disc description by field, fixed up as a
// loaded blob is: the message box with a link carrying its TextboxOn
// record, and a text box.
TEST(MessageBoxRecords, DescribedRecordsAndTheirTextboxOnLinkLoadFixedUp) {
  // The hexadecimal number after dstEvent picks the kind of record the link carries; the check of
  // the link's type below shows it is the TextboxOn event. Fields whose text has spaces are quoted
  // as a whole.
  const std::string text =
      "pack p.pak\ndomain D\nparcel P\ntable\n"
      "blob 0x980 UI_Flash_On_Screen_Text record \"Text=Keep going\" scaleformPlayer=0x20 "
      "EventLinksNew.EventLinksArray[0].srcEvent=1 "
      "\"EventLinksNew.EventLinksArray[0].dstEvent:0x9E1C17A9.Text=Well done\" "
      "EventLinksNew.EventLinksArray[0].dstEvent:0x9E1C17A9.DisplayTime=2.5 "
      "EventLinksNew.EventLinksArray[0].dstEvent:0x9E1C17A9.ClearFirst=1 "
      "EventLinksNew.EventLinksArray[0].dstEvent:0x9E1C17A9.AlignVert=1\n"
      "blob 0x981 text_box record text=3 bounds.w=0.5 shadowOffsetX=2 backdrop.borderV=0.25\n";
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Tools::ParseDiscDescription(text, "d.txt", disc, &error)) << error;
  // at() throws if a level is missing, which fails the test instead of reading past the end.
  const auto& blobs = disc.packs.at(0).domains.at(0).sections.at(0).parcel.pieces.at(0).blobs;
  ASSERT_EQ(blobs.size(), 2u);
  auto fixed = [](const std::vector<u8>& bytes, const Schema::Record& record) {
    // Zeroed room for one full EventAny follows the data, so reading kCapacity bytes from a record
    // near the blob's end stays inside the buffer. The fix-up is still given only the real size.
    auto blob = std::make_unique<u8[]>(bytes.size() + Vuva::EventAny::kCapacity);
    std::memset(blob.get(), 0, bytes.size() + Vuva::EventAny::kCapacity);
    std::memcpy(blob.get(), bytes.data(), bytes.size());
    EXPECT_TRUE(Schema::Fix(record, blob.get(), static_cast<u32>(bytes.size()), Platform::AddressToWord(blob.get())));
    return blob;
  };
  auto boxBlob = fixed(blobs[0].bytes, Vuva::kzUIFlashOnScreenTextAssetRecord);
  const auto* box = reinterpret_cast<const Vuva::zUIFlashOnScreenTextAsset*>(boxBlob.get());
  EXPECT_STREQ(box->Text.Get(), "Keep going");
  EXPECT_EQ(static_cast<u64>(box->scaleformPlayer), 0x20u);
  ASSERT_EQ(static_cast<u32>(box->EventLinksNew.EventLinksArray.count), 1u);
  const Vuva::LinkAssetBaseNew& link = box->EventLinksNew.EventLinksArray.data.Get()[0];
  EXPECT_EQ(static_cast<u32>(link.dstEvent.type.Get()), zUIFlashOnScreenText::kEventTextboxOn);
  Vuva::EventAny p;
  // Takes the record out of the link into p, the form in which an event handler receives it.
  ASSERT_TRUE(xLinkRecord(link.dstEvent.v.Get(), nullptr, &p));
  const auto* on = reinterpret_cast<const Vuva::EventActionTextboxOn*>(p.Bytes());
  EXPECT_STREQ(on->Text.Get(), "Well done") << "an address inside the fixed blob";
  EXPECT_FLOAT_EQ(on->DisplayTime, 2.5f);
  EXPECT_EQ(on->ClearFirst, 1);
  // The description never sets this field, so it reads as 0.
  EXPECT_EQ(on->AlignBottom, 0);
  EXPECT_EQ(on->AlignVert, 1);

  // The box takes the record as the link delivers it.
  zUIFlashOnScreenText object(nullptr, "Default");
  // Goes straight to the handler, with no scene or movie: queueing a message needs neither.
  object.doHandleEvent(zUIFlashOnScreenText::kEventTextboxOn, &p);
  ASSERT_EQ(object.QueuedCount(), 1);
  EXPECT_STREQ(object.queue[0].text, "Well done");
  EXPECT_FLOAT_EQ(object.queue[0].displayTime, 2.5f);
  EXPECT_TRUE(object.queue[0].alignVert);

  auto textBlob = fixed(blobs[1].bytes, Vuva::ktext_boxRecord);
  const auto* tb = reinterpret_cast<const Vuva::text_box*>(textBlob.get());
  EXPECT_EQ(static_cast<u32>(tb->text), 3u);
  // A dotted path in the description reaches a field of a nested record, here and in the backdrop
  // below.
  EXPECT_FLOAT_EQ(tb->bounds.w, 0.5f);
  EXPECT_FLOAT_EQ(tb->shadowOffsetX, 2.0f);
  EXPECT_FLOAT_EQ(tb->backdrop.borderV, 0.25f);
}

}  // namespace

/*
 * Runs the friend list and friend message modules against a simulated message library with three
 * consoles, each with its own roster and mailbox. A test becomes one console, sends or plants
 * messages for another, then becomes that one and reads them. Pending work moves only when a test
 * advances the clock and calls Update, which makes retry timing exact. Errors are injected into
 * chosen library calls, and the tests then check the result callbacks, the queued error box, the
 * files left in the mailbox and whether the shared library opening was released.
 */
#include "Engine/IO/FriendList/FriendListModule.h"
#include "Engine/IO/FriendList/FriendMessageModule.h"
#include "Engine/IO/LocalizedText.h"
#include "Engine/IO/Network/NetSystem.h"
#include "Engine/UI/Strings.h"
#include "Platform/BigEndian.h"
#include "Platform/NWC24/NWC24.h"
#include "Platform/NWC24/NWC24Host.h"
#include "Platform/OS/OSCrc.h"
#include "Platform/OS/OSHost.h"
#include "Platform/VF/VF.h"
#include "Platform/VF/VFHost.h"
#include "tests/Support/TRCTestSupport.h"
#include "tests/Support/MailboxFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using IO::FriendMessageModule;
using IO::friendListMod;
using IO::friendMessageMod;
using Platform::NWC24::Call;
using TestSupport::NWC24WorkMemory;


// The friend-message box when it is queued for the player, else null.
const TRC::TRCMsgBox* QueuedBox() {
  return TRC::MsgBoxManager::Instance.IsInQueue(&friendMessageMod.errorBox) ? &friendMessageMod.errorBox : nullptr;
}

// Returns a pointer into one static string, so the next look-up overwrites the text. For a key
// without a text it returns null and leaves the length unwritten.
const char* FindString(const char* key, unsigned int* length) {
  static std::string text;
  if (std::strcmp(key, "UI_TXT_WIICONNECT_ERROR_12") == 0) return nullptr;  // a key without a text
  text = std::string("text of ") + key;
  if (length) *length = static_cast<unsigned>(text.size());
  return text.c_str();
}

// Keeps each result instead of just the last, so a test can prove that the callback came exactly
// once.
struct SendResult : IO::SendMessageContext {
  void Completed(IO::FriendMessageResult r) override { results.push_back(r); }
  std::vector<IO::FriendMessageResult> results;
};

struct GetResult : IO::GetMessageContext {
  void Completed(IO::FriendMessageResult r) override { results.push_back(r); }
  std::vector<IO::FriendMessageResult> results;
};

struct Refreshed : IO::UpdateFriendListContext {
  void Completed() override { ++calls; }
  int calls = 0;
};

// A 40-byte record like the challenges players send.
struct Record {
  u8 bytes[40];
};

Record MakeRecord(u8 seed) {
  Record r;
  // The sum wraps at 256: with seed 3 the last byte is 3 + 39 * 7 = 276, stored as 20. Different
  // seeds give different records, so mixed-up messages would show.
  for (int i = 0; i < 40; ++i) r.bytes[i] = static_cast<u8>(seed + i * 7);
  return r;
}

class FriendServicesTest : public TestSupport::MailboxFixture {
 protected:
  static constexpr u64 kAnn = 1001, kBob = 1002, kEve = 1003;

  void SetUp() override {
    MailboxFixture::SetUp();
    reports = std::make_unique<TestSupport::ReportCapture>();
    // Ten steps make one second, so step counts in the tests translate directly into retry times.
    Platform::UseFixedStepClock(OS_TIMER_CLOCK / 10);  // 100 ms a step
    Platform::VF::Reset();
    IO::SetFindStringFunction(FindString);
    IO::Network::Comm::GetSystem()->Initialize();
    TRC::MsgBoxManager::Instance.Reset();
    // A roster line holds a slot, a friend's id, a kind, a state and a name. Kind 1 is a console
    // and state 2 an established friendship, the pair that the roster test expects to be kept.
    ann = MakeConsole(kAnn, "0 1002 1 2 Bob\n1 1003 1 2 Eve\n");
    // The gap is one-sided, since Eve does list Bob. She can therefore send to him, and his side
    // has to refuse the message.
    bob = MakeConsole(kBob, "0 1001 1 2 Ann\n");  // Eve is not Bob's friend
    eve = MakeConsole(kEve, "0 1002 1 2 Bob\n");
  }
  void TearDown() override {
    // The modules let go before the network system they open the library through is reset.
    friendMessageMod.ResetForTest();
    friendListMod.ShutdownFriendList();
    IO::Network::Comm::GetSystem()->ResetForTest();
    VQStrings::RegisterLookups();  // the program's look-ups again
    TRC::MsgBoxManager::Instance.Reset();
    Platform::VF::Reset();
    Platform::UseRealClock();
    reports.reset();
    MailboxFixture::TearDown();
  }

  // Becomes that console: selects it and reads its roster.
  void Become(Platform::NWC24::Console* c) {
    // Reset before the switch, so that no lock or pending send begun as the old console carries
    // over to the new one.
    friendMessageMod.ResetForTest();
    Platform::NWC24::UseConsole(c);
    friendListMod.Initialize();
  }

  // Sends through the module and steps it until the send completes.
  IO::FriendMessageResult SendRecord(u64 to, const Record& record, const char* subject = "Challenge",
                                     const char* text = "Beat this") {
    // The context lives in this stack frame and the module reports into it later, so the loop
    // below must see the result before the function returns.
    SendResult ctx;
    ctx.recipientId = to;
    ctx.subject = subject;
    ctx.text = text;
    ctx.data = &record;
    ctx.dataSize = sizeof record;
    EXPECT_TRUE(friendMessageMod.SendMessage(&ctx));
    // A hundred steps are ten seconds, more than the seven that a full run of lock retries takes.
    for (int step = 0; step < 100 && ctx.results.empty(); ++step) {
      Platform::AdvanceClock();
      friendMessageMod.Update(0);
    }
    EXPECT_EQ(ctx.results.size(), 1u);
    // A send that never completed is reported as cancelled, so a caller expecting success fails as
    // well.
    return ctx.results.empty() ? IO::FriendMessageResult_Cancelled : ctx.results[0];
  }

  // Delivers a hand-made message from console `from` (attachments as given).
  void SendRaw(Platform::NWC24::Console* from, u64 to, const std::vector<std::string>& attached) {
    // Needs `current` to be set to the console in use, because that is the one selected again at
    // the end. Become does not set it, so each test does so itself before its first raw message.
    Platform::NWC24::Console* was = &*current;
    Platform::NWC24::UseConsole(from);
    ASSERT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
    NWC24MsgObj msg;
    ASSERT_EQ(NWC24InitMsgObj(&msg, NWC24_MSGTYPE_CONSOLE_APP), NWC24_OK);
    ASSERT_EQ(NWC24SetMsgToId(&msg, to), NWC24_OK);
    // Attachments keep the order given. The receiving module expects the CRC first and the data
    // second, so a test makes a faulty message by changing this list.
    for (const std::string& a : attached)
      ASSERT_EQ(NWC24SetMsgAttached(&msg, a.data(), static_cast<u32>(a.size()), NWC24_ATTACHED_APP_DATA), NWC24_OK);
    ASSERT_EQ(NWC24CommitMsg(&msg), NWC24_OK);
    // The library is closed again so that the module's own lock can open it afterwards.
    ASSERT_EQ(NWC24CloseLib(), NWC24_OK);
    Platform::NWC24::UseConsole(was);
  }

  static std::string CrcOf(const std::string& data) {
    u8 crc[4];
    Platform::StoreBE<u32>(crc, OSCalcCRC32(data.data(), static_cast<u32>(data.size())));
    // The length is passed explicitly because a CRC may contain a zero byte, which would otherwise
    // end the string early.
    return std::string(reinterpret_cast<char*>(crc), 4);
  }

  // Takes the lock and steps until it is settled.
  FriendMessageModule::LockStatus TakeLock() {
    // True only means that an attempt has begun; whether the lock is held shows in the status once
    // it is no longer busy.
    EXPECT_TRUE(friendMessageMod.Lock());
    for (int step = 0; step < 100 && friendMessageMod.GetLockStatus() == FriendMessageModule::LockStatus_Busy; ++step) {
      Platform::AdvanceClock();
      friendMessageMod.Update(0);
    }
    return friendMessageMod.GetLockStatus();
  }

  // Counts the message files on disk without going through the library, so deletions can be
  // checked independently. A folder that cannot be opened counts as 0, the same as an empty one.
  int FilesInBox(u64 id) {
    int n = 0;
    if (DIR* d = ::opendir(BoxFolder(id).c_str())) {
      while (dirent* e = ::readdir(d)) n += std::strstr(e->d_name, ".msg") != nullptr;
      ::closedir(d);
    }
    return n;
  }

  Platform::NWC24::Console* ann = nullptr;
  Platform::NWC24::Console* bob = nullptr;
  Platform::NWC24::Console* eve = nullptr;
  // The console that SendRaw returns to; it stays null until a test sets it.
  Platform::NWC24::Console* current = nullptr;
  std::unique_ptr<TestSupport::ReportCapture> reports;
};

// --- The friend list -------------------------------------------------------------

TEST_F(FriendServicesTest, RosterKeepsEstablishedConsoleFriendsWithUtf8Names) {
  // Seven slots are filled, and two of them must be dropped: 12 is still pending and 13 is not a
  // console. The other five test name conversion, cutting to length and a repeated id.
  Platform::NWC24::UseConsole(MakeConsole(7,
                                          "0 11 1 2 Ann\n"
                                          "2 12 1 1 Pending\n"
                                          "3 13 2 2 Address\n"
                                          "4 14 1 2 Jos\\u00E9\n"
                                          "5 15 1 2 A\\uD800B\n"                      // unpaired surrogate
                                          "6 16 1 2 \\u6F22\\u6F22\\u6F22\\u6F22\\u6F22\\u6F22\\u6F22\\u6F22"
                                          "\\u6F22\\u6F22\\u6F22\\u6F22\n"             // 12 characters of 3 bytes
                                          "9 11 1 2 Ann again\n"));
  friendListMod.Initialize();
  EXPECT_EQ(Platform::VF::InitCount(), 1);
  EXPECT_FALSE(Platform::NWC24::IsLibOpen());
  EXPECT_TRUE(friendListMod.IsRosterRead());
  // The repeated id 11 counts twice, since entries are kept per slot and not merged by id.
  ASSERT_EQ(friendListMod.GetNumFriends(), 5u);
  // This is the number of slots in the library's roster, not the number of friends found in them.
  EXPECT_EQ(friendListMod.numFriendInfos, 100u);

  // The e with an acute accent becomes two bytes in UTF-8, and the unpaired surrogate becomes a
  // question mark. The null entry stands for the long name, which is compared on its own below.
  const char* names[] = {"Ann", "Jos\xC3\xA9", "A?B", nullptr, "Ann again"};
  const u64 ids[] = {11, 14, 15, 16, 11};
  for (unsigned i = 0; i < 5; ++i) {
    unsigned long long id = 0;
    EXPECT_TRUE(friendListMod.GetID(i, &id));
    EXPECT_EQ(id, ids[i]);
    if (names[i]) {
      EXPECT_STREQ(friendListMod.GetName(i), names[i]) << i;
    }
  }
  // Cut to 31 bytes at a whole character: ten characters of three bytes.
  std::string cjk;
  // The full name would take 12 * 3 = 36 bytes. Ten characters take 30, and an eleventh would need
  // 33, more than the 31 available.
  for (int i = 0; i < 10; ++i) cjk += "\xE6\xBC\xA2";
  EXPECT_EQ(std::string(friendListMod.GetName(3)), cjk);

  // The value 99 is a marker: a failed GetID must leave the caller's variable as it was.
  unsigned long long id = 99;
  EXPECT_FALSE(friendListMod.GetID(5, &id));
  EXPECT_EQ(id, 99u);
  // An index out of range gives an empty string, never null, so the result can be printed
  // directly. FindNameById differs and answers null for an unknown id.
  EXPECT_STREQ(friendListMod.GetName(5), "");
  EXPECT_STREQ(friendListMod.FindNameById(11), "Ann");  // the first with that id
  EXPECT_EQ(friendListMod.FindNameById(12), nullptr);  // pending friendship
  EXPECT_EQ(friendListMod.FindNameById(13), nullptr);  // not a console

  unsigned long long me = 0;
  EXPECT_TRUE(friendListMod.GetMyFriendID(&me));
  EXPECT_EQ(me, 7u);

  Refreshed refreshed;
  friendListMod.UpdateFriendList(&refreshed);
  EXPECT_EQ(refreshed.calls, 1);  // at once, from the roster read at start-up
  EXPECT_TRUE(friendListMod.IsUpdateFriendListDone());

  friendListMod.Shutdown(0);
  // Shutting down empties the list, and an index that was valid before is then treated like any
  // other out of range.
  EXPECT_EQ(friendListMod.GetNumFriends(), 0u);
  EXPECT_STREQ(friendListMod.GetName(0), "");
}

TEST_F(FriendServicesTest, FriendIdToStringIsSixteenDigitsAndRespectsTheBuffer) {
  char buf[32];
  IO::FriendListModule::FriendIdToString(42, buf, sizeof buf);
  EXPECT_STREQ(buf, "0000000000000042");
  // The constant has to leave room for sixteen digits and the terminator, which this id uses in
  // full.
  IO::FriendListModule::FriendIdToString(1234567890123456ull, buf, IO::FriendListModule::kIdStringSize);
  EXPECT_STREQ(buf, "1234567890123456");
  char small[6];
  std::memset(small, 'x', sizeof small);
  // Five bytes hold four digits and the terminator. The leading digits are kept, so the 42 at the
  // end is lost. The sixth byte lies outside the given size and must keep its x.
  IO::FriendListModule::FriendIdToString(42, small, 5);
  EXPECT_STREQ(small, "0000");
  EXPECT_EQ(small[5], 'x');
  IO::FriendListModule::FriendIdToString(42, small, 0);  // nothing written
  IO::FriendListModule::FriendIdToString(42, nullptr, 8);
  EXPECT_EQ(small[5], 'x');
}

TEST_F(FriendServicesTest, RosterStaysEmptyWhenItCannotBeRead) {
  // One failure for each stage of reading the roster. Wherever it stops, no partial list may
  // remain and the library must be closed again.
  struct Case {
    const char* what;
    Call call;
    NWC24Err err;
  } cases[] = {
      {"library cannot open", Call::OpenLib, NWC24_ERR_FATAL},
      {"slot count fails", Call::GetNumFriendInfos, NWC24_ERR_FATAL},
      {"slot query fails", Call::IsFriendInfoThere, NWC24_ERR_FATAL},
      {"slot read fails", Call::ReadFriendInfo, NWC24_ERR_FATAL},
  };
  Platform::NWC24::UseConsole(ann);
  for (const Case& c : cases) {
    // The failure applies to one call only, so the same module can be initialized again in the
    // next round and after the loop.
    Platform::NWC24::FailNext(c.call, c.err);
    friendListMod.Initialize();
    EXPECT_EQ(friendListMod.GetNumFriends(), 0u) << c.what;
    EXPECT_EQ(friendListMod.friendList, nullptr) << c.what;
    EXPECT_FALSE(friendListMod.IsRosterRead()) << c.what;
    EXPECT_FALSE(Platform::NWC24::IsLibOpen()) << c.what;
    // A count above zero would mean that the failing path kept its opening, and the library would
    // then never close for the other users.
    EXPECT_EQ(IO::Network::Comm::GetSystem()->nwc24RefCount, 0) << c.what;
  }
  friendListMod.Initialize();
  EXPECT_EQ(friendListMod.GetNumFriends(), 2u);
}

TEST_F(FriendServicesTest, RosterReadSharesAnOpenLibraryWithOtherUsers) {
  Platform::NWC24::UseConsole(ann);
  auto* sys = IO::Network::Comm::GetSystem();
  ASSERT_EQ(sys->OpenNWC24(), 0);  // the menus' connection check holds it
  friendListMod.Initialize();
  EXPECT_EQ(friendListMod.GetNumFriends(), 2u);
  EXPECT_TRUE(Platform::NWC24::IsLibOpen());
  // The roster read took its own reference and gave it back, so the count is again the 1 held by
  // this test. Closing on the module's own account would have cut off the other user.
  EXPECT_EQ(sys->nwc24RefCount, 1);
  sys->CloseNWC24();
  EXPECT_FALSE(Platform::NWC24::IsLibOpen());
}

// --- Sending and reading -----------------------------------------------------------

TEST_F(FriendServicesTest, SendListReadAndDeleteBetweenTwoConsoles) {
  Become(ann);
  friendMessageMod.Startup(0);
  const Record record = MakeRecord(3);
  EXPECT_EQ(SendRecord(kBob, record), IO::FriendMessageResult_Success);
  // Subject and text are optional; a message with data alone is sent as well.
  EXPECT_EQ(SendRecord(kBob, MakeRecord(9), nullptr, nullptr), IO::FriendMessageResult_Success);
  EXPECT_FALSE(Platform::NWC24::IsLibOpen());
  // With no lock held the status reads as failed, so that value by itself does not prove an error.
  EXPECT_EQ(friendMessageMod.GetLockStatus(), FriendMessageModule::LockStatus_Failed);  // released
  EXPECT_EQ(FilesInBox(kBob), 2);

  // What a receiver finds: type 3, CRC-32 big-endian first, then the data.
  Platform::NWC24::UseConsole(bob);
  // Reads the message through the library and not the module, so the stored format is checked
  // separately from the code that normally reads it.
  ASSERT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
  NWC24MsgObj raw;
  ASSERT_EQ(NWC24GetMsgObj(&raw, NWC24_RECV_BOX, 1), NWC24_OK);
  EXPECT_EQ(raw.type, 3u);
  EXPECT_EQ(raw.attachedType[0], 0x30000u);
  EXPECT_EQ(raw.attachedType[1], 0x30000u);
  u8 crc[4];
  ASSERT_EQ(NWC24ReadMsgAttached(&raw, 0, reinterpret_cast<char*>(crc), 4), NWC24_OK);
  EXPECT_EQ(Platform::LoadBE<u32>(crc), OSCalcCRC32(&record, sizeof record));
  ASSERT_EQ(NWC24CloseLib(), NWC24_OK);

  Become(bob);
  EXPECT_EQ(friendMessageMod.GetNumMessages(), 0);  // without the lock the box cannot be read
  ASSERT_EQ(TakeLock(), FriendMessageModule::LockStatus_Success);
  EXPECT_FALSE(friendMessageMod.Lock());  // held already
  ASSERT_EQ(friendMessageMod.GetNumMessages(), 2);

  GetResult get;
  // "Challenge" has nine characters, so eight bytes keep the first seven and the terminator.
  char subject[8], text[64];
  Record got{};
  get.index = 0;
  get.subject = subject;
  get.subjectSize = sizeof subject;
  get.text = text;
  get.textSize = sizeof text;
  get.data = &got;
  get.dataSize = sizeof got;
  EXPECT_TRUE(friendMessageMod.GetMessage(&get));
  ASSERT_EQ(get.results, (std::vector<IO::FriendMessageResult>{IO::FriendMessageResult_Success}));
  EXPECT_STREQ(subject, "Challen");  // bounded and terminated
  EXPECT_STREQ(text, "Beat this");
  EXPECT_EQ(std::memcmp(&got, &record, sizeof got), 0);
  EXPECT_EQ(get.senderId, kAnn);  // the console that sent it

  u32 id = 0;
  EXPECT_TRUE(friendMessageMod.GetMsgId(1, &id));
  // Indexes start at 0 and message ids at 1, so index 1 holds id 2 here.
  EXPECT_EQ(id, 2u);
  EXPECT_FALSE(friendMessageMod.GetMsgId(2, &id));
  EXPECT_FALSE(friendMessageMod.GetMsgId(-1, &id));
  get.index = 5;
  get.results.clear();
  EXPECT_FALSE(friendMessageMod.GetMessage(&get));
  // With the lock held, a bad index still completes the context with a failure. Without the lock,
  // as checked further down, the callback is not called at all.
  EXPECT_EQ(get.results, (std::vector<IO::FriendMessageResult>{IO::FriendMessageResult_Failed}));
  EXPECT_EQ(get.senderId, 0u) << "no message, no sender";

  // Takes an index, so the message after it moves up to index 0. Its id stays 2, which is why the
  // next call can still delete it by id.
  EXPECT_TRUE(friendMessageMod.DeleteMessage(0));
  EXPECT_EQ(friendMessageMod.GetNumMessages(), 1);
  EXPECT_TRUE(friendMessageMod.DeleteMessageById(2));
  EXPECT_EQ(friendMessageMod.GetNumMessages(), 0);
  EXPECT_FALSE(friendMessageMod.DeleteMessageById(2));
  friendMessageMod.Unlock();
  EXPECT_FALSE(Platform::NWC24::IsLibOpen());

  // Without the lock: no reading, no deleting, no callback.
  get.index = 0;
  get.results.clear();
  EXPECT_FALSE(friendMessageMod.GetMessage(&get));
  EXPECT_TRUE(get.results.empty());
  EXPECT_FALSE(friendMessageMod.DeleteMessageById(1));
  EXPECT_EQ(QueuedBox(), nullptr);
}

TEST_F(FriendServicesTest, RefusedMessagesAreDeletedUnreadWhenTheBoxIsListed) {
  // Bob is selected before the messages are sent, because his roster decides which senders are
  // accepted.
  Become(bob);
  const std::string data(40, 'd');
  current = bob;
  SendRaw(ann, kBob, {CrcOf(data), data});                     // 1: accepted
  // The CRC of a slightly longer text has the right size but the wrong value, so only the
  // comparison can catch it.
  SendRaw(ann, kBob, {CrcOf(data + "x").substr(0, 4), data});  // 2: wrong CRC
  SendRaw(eve, kBob, {CrcOf(data), data});                     // 3: sender not on Bob's roster
  SendRaw(ann, kBob, {data});                                  // 4: no CRC attachment
  SendRaw(ann, kBob, {});                                      // 5: no data
  SendRaw(ann, kBob, {std::string("\x01\x02"), data});         // 6: CRC of 2 bytes
  SendRaw(ann, kBob, {CrcOf(data), data});                     // 7: accepted
  // Writes straight into the mailbox folder, under the file name that id 8 has after the seven
  // messages sent.
  std::FILE* f = std::fopen((BoxFolder(kBob) + "/0000000008.msg").c_str(), "w");  // 8: unreadable
  std::fputs("garbage", f);
  std::fclose(f);
  // Nothing has been screened so far; messages are judged when the box is listed, not when they
  // arrive.
  ASSERT_EQ(FilesInBox(kBob), 8);

  ASSERT_EQ(TakeLock(), FriendMessageModule::LockStatus_Success);
  // This one call both counts and cleans: it returns the two accepted messages and deletes the six
  // refused ones, as the file count then confirms.
  EXPECT_EQ(friendMessageMod.GetNumMessages(), 2);
  EXPECT_EQ(FilesInBox(kBob), 2);
  u32 id = 0;
  EXPECT_TRUE(friendMessageMod.GetMsgId(0, &id));
  EXPECT_EQ(id, 1u);
  EXPECT_TRUE(friendMessageMod.GetMsgId(1, &id));
  // Deleting does not renumber the rest, so index 1 now gives id 7.
  EXPECT_EQ(id, 7u);
  // Each refused message has its own report, and the last two entries check that a reason is given
  // too.
  for (const char* why : {"message 2 refused", "message 3 refused", "message 4 refused", "message 5 refused",
                          "message 6 refused", "message 8 refused", "not on the friend roster",
                          "does not match its CRC-32"})
    EXPECT_TRUE(reports->Has(why)) << why << "\n" << TestSupport::ReportCapture::text();
  EXPECT_EQ(QueuedBox(), nullptr);  // refusals are not library errors
}

TEST_F(FriendServicesTest, OnlyTheIdsTheListingGaveAreScreened) {
  // Another program on the shared mailbox takes message 1 away between the
  // count of the box and its listing.
  Become(bob);
  const std::string data(40, 'd');
  current = bob;
  for (int i = 0; i < 3; ++i) SendRaw(ann, kBob, {CrcOf(data), data});
  ASSERT_EQ(TakeLock(), FriendMessageModule::LockStatus_Success);
  ASSERT_EQ(friendMessageMod.GetNumMessages(), 3);  // the list of ids 1, 2, 3 was made and freed
  // Static, so that the lambda below can use it without capturing anything.
  static std::string first;
  first = BoxFolder(kBob) + "/0000000001.msg";
  // Removes the file just before the listing runs, so the count has already said 3 while the
  // listing finds 2.
  Platform::NWC24::BeforeNext(Call::GetMsgIdList, [] { std::remove(first.c_str()); });
  const int screenedBefore = Platform::NWC24::CallCount(Call::GetMsgObj);
  EXPECT_EQ(friendMessageMod.GetNumMessages(), 2);
  // One message object is fetched for each id screened. Trusting the earlier count of 3 would also
  // screen a slot that the listing never filled, and the difference would be 3.
  EXPECT_EQ(Platform::NWC24::CallCount(Call::GetMsgObj) - screenedBefore, 2) << "an id the listing did not give was screened";
  u32 id = 0;
  EXPECT_TRUE(friendMessageMod.GetMsgId(1, &id));
  // Ids 2 and 3 remain, so index 1 is id 3 and index 2 is out of range.
  EXPECT_EQ(id, 3u);
  EXPECT_FALSE(friendMessageMod.GetMsgId(2, &id));
}

TEST_F(FriendServicesTest, WithoutARosterNothingIsAcceptedAndNothingDeleted) {
  Become(bob);
  const std::string data(40, 'd');
  current = bob;
  SendRaw(ann, kBob, {CrcOf(data), data});
  // Drops the roster after the message has arrived, so there is nothing to judge its sender by.
  friendListMod.ShutdownFriendList();
  ASSERT_EQ(TakeLock(), FriendMessageModule::LockStatus_Success);
  EXPECT_EQ(friendMessageMod.GetNumMessages(), 0);
  // Without a roster each sender looks unknown. Deleting on that ground would lose messages from
  // real friends, so the file has to stay.
  EXPECT_EQ(FilesInBox(kBob), 1);
  EXPECT_TRUE(reports->Has("no friend roster"));
}

TEST_F(FriendServicesTest, GetDataChecksTheCrcOfTheWholeBuffer) {
  Become(bob);
  current = bob;
  const std::string data(40, 'd');
  SendRaw(ann, kBob, {CrcOf(data), data});                    // 1
  SendRaw(ann, kBob, {data});                                 // 2: one attachment
  SendRaw(ann, kBob, {CrcOf("other"), data});                 // 3: mismatch
  ASSERT_EQ(TakeLock(), FriendMessageModule::LockStatus_Success);
  char buf[40];
  // GetData takes a message id, not an index. The box is deliberately not counted first, because
  // listing it would delete messages 2 and 3 before they could be tried.
  EXPECT_TRUE(friendMessageMod.GetData(1, buf, sizeof buf));
  // The data has 40 bytes, so a buffer of 39 is refused instead of being filled with a cut copy.
  EXPECT_FALSE(friendMessageMod.GetData(1, buf, 39));  // the data must fill the buffer
  EXPECT_FALSE(friendMessageMod.GetData(2, buf, sizeof buf));
  EXPECT_FALSE(friendMessageMod.GetData(3, buf, sizeof buf));
  EXPECT_EQ(QueuedBox(), nullptr);  // refused silently
}

// --- The lock ------------------------------------------------------------------------

TEST_F(FriendServicesTest, LockRetriesOnceASecondOnTheConsoleClock) {
  Become(ann);
  // The attempt made inside Lock and the first two retries come back busy; the third retry opens
  // the library.
  Platform::NWC24::FailNext(Call::OpenLib, NWC24_ERR_BUSY, 3);
  int before = Platform::NWC24::CallCount(Call::OpenLib);
  EXPECT_TRUE(friendMessageMod.Lock());
  EXPECT_EQ(friendMessageMod.GetLockStatus(), FriendMessageModule::LockStatus_Busy);
  // The first attempt does not count as a retry, so all seven are still left.
  EXPECT_EQ(friendMessageMod.lockRetriesRemaining, 7);
  std::vector<int> attemptsAtStep;
  for (int step = 1; step <= 40; ++step) {
    Platform::AdvanceClock();  // 100 ms
    int had = Platform::NWC24::CallCount(Call::OpenLib);
    friendMessageMod.Update(0);
    // Comparing the call count around Update records the exact step at which an attempt was made.
    if (Platform::NWC24::CallCount(Call::OpenLib) != had) attemptsAtStep.push_back(step);
  }
  EXPECT_EQ(attemptsAtStep, (std::vector<int>{10, 20, 30}));  // one retry each second
  EXPECT_EQ(Platform::NWC24::CallCount(Call::OpenLib) - before, 4);
  EXPECT_EQ(friendMessageMod.GetLockStatus(), FriendMessageModule::LockStatus_Success);
  // Three retries were used, which would leave four; success clears the rest.
  EXPECT_EQ(friendMessageMod.lockRetriesRemaining, 0);
  EXPECT_EQ(QueuedBox(), nullptr);
  friendMessageMod.StopLock();
  EXPECT_FALSE(Platform::NWC24::IsLibOpen());
}

TEST_F(FriendServicesTest, SendFailsAfterTheSeventhRetryWithTheBusyBox) {
  Become(ann);
  // Eight busy answers use up the first attempt and all seven retries.
  Platform::NWC24::FailNext(Call::OpenLib, NWC24_ERR_BUSY, 8);
  SendResult ctx;
  ctx.recipientId = kBob;
  ASSERT_TRUE(friendMessageMod.SendMessage(&ctx));
  int steps = 0;
  while (ctx.results.empty() && steps < 200) {
    Platform::AdvanceClock();
    friendMessageMod.Update(0);
    ++steps;
  }
  // Seven retries at ten steps each make 70, and the failure is reported on the last one with no
  // further wait.
  EXPECT_EQ(steps, 70);  // about 7 s
  EXPECT_EQ(ctx.results, (std::vector<IO::FriendMessageResult>{IO::FriendMessageResult_Failed}));
  EXPECT_EQ(friendMessageMod.GetLockStatus(), FriendMessageModule::LockStatus_Failed);
  ASSERT_NE(QueuedBox(), nullptr);
  // The box shows the library's error code followed by the localized text for it.
  EXPECT_STREQ(QueuedBox()->message, "-100022 - text of UI_TXT_WIICONNECT_ERROR_4");
  EXPECT_STREQ(QueuedBox()->yesText, "=MNUS_NAVHELP_ACCEPT");
  EXPECT_EQ(QueuedBox()->image, TRC::TRCMsgBox::Image_Caution);
  EXPECT_EQ(QueuedBox()->promptType, TRC::TRCMsgBox::Button_OK);
  EXPECT_EQ(QueuedBox()->msgType, TRC::TRCMsgBox::MsgType_LowPriority);
  EXPECT_EQ(QueuedBox()->responseType, TRC::TRCMsgBox::Response_OK);
  EXPECT_EQ(QueuedBox()->inputType, TRC::TRCMsgBox::InputTypeAllPads);
  // The player sees it through the game's message box.
  TestSupport::FakeGame game;
  EXPECT_EQ(TestSupport::ShowCurrentBox(), &friendMessageMod.errorBox);
  ASSERT_EQ(game.loaded.size(), 1u);
  EXPECT_STREQ(game.loaded[0]->message, "-100022 - text of UI_TXT_WIICONNECT_ERROR_4");
  EXPECT_EQ(FilesInBox(kBob), 0);
  // Thirty steps cover three more retry periods, in which neither a new attempt nor a second
  // callback may complete the context again.
  for (int i = 0; i < 30; ++i) {  // nothing more happens
    Platform::AdvanceClock();
    friendMessageMod.Update(0);
  }
  EXPECT_EQ(ctx.results.size(), 1u);
}

TEST_F(FriendServicesTest, SendingWhileAReaderHoldsTheLockReleasesItAndFails) {
  Become(ann);
  ASSERT_EQ(TakeLock(), FriendMessageModule::LockStatus_Success);
  SendResult ctx;
  ctx.recipientId = kBob;
  // The call answers true although the send fails; the outcome arrives only through the callback,
  // here before the call returns.
  EXPECT_TRUE(friendMessageMod.SendMessage(&ctx));
  EXPECT_EQ(ctx.results, (std::vector<IO::FriendMessageResult>{IO::FriendMessageResult_Failed}));
  // The reader's lock is gone too, so the reader has to take it again before going on.
  EXPECT_FALSE(friendMessageMod.messagesLocked);
  EXPECT_FALSE(Platform::NWC24::IsLibOpen());
}

TEST_F(FriendServicesTest, ASecondSendWhileOneIsPendingFailsAndLeavesTheFirst) {
  Become(ann);
  // Two busy answers keep the first send waiting for two seconds, long enough for the second to
  // come in between.
  Platform::NWC24::FailNext(Call::OpenLib, NWC24_ERR_BUSY, 2);
  Record record = MakeRecord(5);
  SendResult first, second;
  first.recipientId = second.recipientId = kBob;
  first.data = second.data = &record;
  first.dataSize = second.dataSize = sizeof record;
  friendMessageMod.SendMessage(&first);
  EXPECT_EQ(friendMessageMod.GetLockStatus(), FriendMessageModule::LockStatus_Busy);
  friendMessageMod.SendMessage(&second);
  // The second send fails at once, without waiting for the lock. The first keeps its own context
  // and its retries, so it still completes below.
  EXPECT_EQ(second.results, (std::vector<IO::FriendMessageResult>{IO::FriendMessageResult_Failed}));
  for (int i = 0; i < 40 && first.results.empty(); ++i) {
    Platform::AdvanceClock();
    friendMessageMod.Update(0);
  }
  EXPECT_EQ(first.results, (std::vector<IO::FriendMessageResult>{IO::FriendMessageResult_Success}));
  EXPECT_EQ(second.results.size(), 1u);
  EXPECT_EQ(FilesInBox(kBob), 1);
}

TEST_F(FriendServicesTest, AFailedLockNeverClosesAnotherUsersOpening) {
  Become(ann);
  auto* sys = IO::Network::Comm::GetSystem();
  Platform::NWC24::FailNext(Call::OpenLib, NWC24_ERR_BUSY, 8);
  EXPECT_TRUE(friendMessageMod.Lock());
  // The lock gives up at step 70, so 80 steps go safely beyond its end.
  for (int i = 0; i < 80; ++i) {
    Platform::AdvanceClock();
    friendMessageMod.Update(0);
  }
  ASSERT_EQ(friendMessageMod.GetLockStatus(), FriendMessageModule::LockStatus_Failed);
  ASSERT_EQ(sys->OpenNWC24(), 0);  // someone else opens now
  friendMessageMod.Unlock();       // the failed lock's owner releases it
  friendMessageMod.StopLock();
  // The one reference left belongs to the opening just above. Unlock or StopLock would have taken
  // it away if they closed the library without checking that the lock was really held.
  EXPECT_EQ(sys->nwc24RefCount, 1);
  EXPECT_TRUE(Platform::NWC24::IsLibOpen());
  sys->CloseNWC24();
}

TEST_F(FriendServicesTest, ACallbackMaySendAgain) {
  Become(ann);
  // Sends again from inside its own callback. This works only if the module has finished with the
  // first send before it calls Completed, since a send made while another is pending fails.
  struct Resend : IO::SendMessageContext {
    void Completed(IO::FriendMessageResult r) override {
      results.push_back(r);
      // The size check limits this to one repeat; without it each completion would start another
      // send.
      if (results.size() == 1) IO::friendMessageMod.SendMessage(this);
    }
    std::vector<IO::FriendMessageResult> results;
  } ctx;
  Record record = MakeRecord(1);
  ctx.recipientId = kBob;
  ctx.data = &record;
  ctx.dataSize = sizeof record;
  friendMessageMod.SendMessage(&ctx);
  for (int i = 0; i < 5; ++i) {
    Platform::AdvanceClock();
    friendMessageMod.Update(0);
  }
  EXPECT_EQ(ctx.results.size(), 2u);
  EXPECT_EQ(FilesInBox(kBob), 2);
  EXPECT_FALSE(Platform::NWC24::IsLibOpen());
}

// --- Error boxes --------------------------------------------------------------------

TEST_F(FriendServicesTest, LibraryErrorsShowTheirTextsAndCodes) {
  // The text depends on the call that failed as well as on the error: -49 has one when the library
  // is opened but none when a message is committed, and -11 has one for setting the recipient but
  // none for opening.
  struct Case {
    Call call;
    NWC24Err err;
    const char* text;  // null: no box
    // False for one case only, whose box has no button and takes no input from the player.
    bool button;
  } cases[] = {
      {Call::OpenLib, -49, "text of UI_TXT_WIICONNECT_ERROR_2", true},
      {Call::OpenLib, -17, "text of UI_TXT_WIICONNECT_ERROR_1", true},
      {Call::OpenLib, -42, "text of UI_TXT_WIICONNECT_ERROR_3", true},
      {Call::OpenLib, -38, "text of MNUI_SAVELOAD_WII_NAND08", false},
      {Call::OpenLib, -11, nullptr, true},  // not an open error with a text
      {Call::Check, -39, "text of UI_TXT_WIICONNECT_ERROR_5", true},
      {Call::Check, -31, "text of UI_TXT_WIICONNECT_ERROR_6", true},
      {Call::Check, -32, "text of UI_TXT_WIICONNECT_ERROR_7", true},
      {Call::Check, -6, "text of UI_TXT_WIICONNECT_ERROR_8", true},
      {Call::Check, -7, "", true},  // its key has no text: the code alone
      {Call::Check, -1, nullptr, true},
      {Call::CommitMsg, -41, "text of UI_TXT_WIICONNECT_ERROR_9", true},
      {Call::SetMsgToId, -11, "text of UI_TXT_WIICONNECT_ERROR_10", true},
      {Call::CommitMsg, -49, nullptr, true},
  };
  Become(ann);
  for (const Case& c : cases) {
    TRC::MsgBoxManager::Instance.Reset();
    // Cleared for each case, so that a message left by the one before cannot pass as this one's.
    friendMessageMod.errorString[0] = 0;
    // The last argument is the detailed code the library reports and the box shows, for example
    // -104000 - 49 = -104049.
    Platform::NWC24::FailNext(c.call, c.err, 1, -104000 + c.err);
    SendResult ctx;
    ctx.recipientId = kBob;
    friendMessageMod.SendMessage(&ctx);
    // None of these errors is retried the way a busy library is, so a single step settles the
    // send.
    Platform::AdvanceClock();
    friendMessageMod.Update(0);
    ASSERT_EQ(ctx.results, (std::vector<IO::FriendMessageResult>{IO::FriendMessageResult_Failed})) << c.err;
    EXPECT_FALSE(Platform::NWC24::IsLibOpen());
    if (!c.text) {
      EXPECT_EQ(QueuedBox(), nullptr) << c.err;
      continue;
    }
    ASSERT_NE(QueuedBox(), nullptr) << c.err;
    EXPECT_EQ(QueuedBox()->promptType, c.button ? TRC::TRCMsgBox::Button_OK : TRC::TRCMsgBox::Button_None) << c.err;
    EXPECT_EQ(QueuedBox()->inputType, c.button ? TRC::TRCMsgBox::InputTypeAllPads : TRC::TRCMsgBox::InputTypeNone)
        << c.err;
    char want[128];
    if (*c.text) {
      // For the first case this gives "-104049 - text of UI_TXT_WIICONNECT_ERROR_2". When the key
      // has no text, the separator is dropped too and only the code remains.
      std::snprintf(want, sizeof want, "%6d - %s", -104000 + c.err, c.text);
    } else {
      std::snprintf(want, sizeof want, "%6d", -104000 + c.err);
    }
    EXPECT_STREQ(friendMessageMod.errorString, want);
    EXPECT_STREQ(QueuedBox()->message, want);
  }
  EXPECT_EQ(FilesInBox(kBob), 0);
}

TEST_F(FriendServicesTest, ReadErrorsAreShownAndAnswerFalse) {
  Become(bob);
  current = bob;
  const std::string data(40, 'd');
  SendRaw(ann, kBob, {CrcOf(data), data});
  ASSERT_EQ(TakeLock(), FriendMessageModule::LockStatus_Success);
  Platform::NWC24::FailNext(Call::GetNumMsgs, -46);
  // A failed count also answers 0, so only the queued box tells it from an empty mailbox.
  EXPECT_EQ(friendMessageMod.GetNumMessages(), 0);
  EXPECT_NE(QueuedBox(), nullptr);
  // The queue is emptied after each failure, so that the next box found must come from the next
  // error.
  TRC::MsgBoxManager::Instance.Reset();
  Platform::NWC24::FailNext(Call::GetMsgIdList, -1);
  u32 id;
  EXPECT_FALSE(friendMessageMod.GetMsgId(0, &id));
  EXPECT_NE(QueuedBox(), nullptr);
  TRC::MsgBoxManager::Instance.Reset();
  char subject[8];
  Platform::NWC24::FailNext(Call::ReadMsgSubject, -14);
  // Filled with x first, so that a zero in the last byte can only have been written by the call.
  std::memset(subject, 'x', sizeof subject);
  EXPECT_FALSE(friendMessageMod.GetSubject(1, subject, sizeof subject));
  EXPECT_EQ(subject[sizeof subject - 1], 0);  // terminated even then
  EXPECT_NE(QueuedBox(), nullptr);
  TRC::MsgBoxManager::Instance.Reset();
  Platform::NWC24::FailNext(Call::DeleteMsg, -42);
  EXPECT_FALSE(friendMessageMod.DeleteMessageById(1));
  EXPECT_NE(QueuedBox(), nullptr);
  TRC::MsgBoxManager::Instance.Reset();
  // The failed calls left the message in place, including the failed delete, and it can still be
  // counted under the same lock.
  EXPECT_EQ(friendMessageMod.GetNumMessages(), 1);  // nothing was lost
}

TEST_F(FriendServicesTest, ModulesAreRegisteredWithTheirEvents) {
  using ET = System::Module::EventType;
  // Both modules must ask for exactly these three events, all in the first stage; the loop below
  // checks that the other three stages stay empty.
  const u32 mask = System::Module::EventBit(ET::Startup) | System::Module::EventBit(ET::Shutdown) |
                   System::Module::EventBit(ET::Update);
  EXPECT_EQ(System::ModuleRegistrator::Find("IO::FriendListModule"), &friendListMod);
  EXPECT_EQ(System::ModuleRegistrator::Find("IO::FriendMessageModule"), &friendMessageMod);
  EXPECT_EQ(friendListMod.events.stage[0], mask);
  EXPECT_EQ(friendMessageMod.events.stage[0], mask);
  for (int p = 1; p < 4; ++p) {
    EXPECT_EQ(friendListMod.events.stage[p], 0u);
    EXPECT_EQ(friendMessageMod.events.stage[p], 0u);
  }
  // Starting the message module starts the file system once.
  friendMessageMod.Startup(0);
  friendMessageMod.Startup(0);
  EXPECT_EQ(Platform::VF::InitCount(), 1);
}

}  // namespace

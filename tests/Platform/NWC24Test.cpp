/*
 * Runs the NWC24 message and friend calls against consoles whose rosters and mailboxes are files
 * on disk. A test makes consoles, picks one with UseConsole, opens the library, makes its calls
 * and closes it again before switching. A message committed by one console lands in the
 * recipient's box folder, where the test reads it back as the other console or edits its bytes
 * directly. The current console, the open library, the last error code and the queued scripted
 * answers outlive a single call, so the order of calls matters throughout.
 */
#include "Platform/Host/Settings.h"
#include "Platform/NWC24/NWC24.h"
#include "Platform/NWC24/NWC24Host.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/MailboxFixture.h"
#include "tests/Support/Stops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace Platform::NWC24;
using NWC24Call = Platform::NWC24::Call;
using TestSupport::NWC24WorkMemory;

// The sink is handed nothing but the text, so reports collect in a global. Pieces are joined
// without a separator, which is why tests search for substrings.
std::string gReports;
void CaptureReport(const char* text) { gReports += text; }

class NWC24Test : public TestSupport::MailboxFixture {
 protected:
  void SetUp() override {
    MailboxFixture::SetUp();
    // Cleared before each test, since a report left from an earlier one could satisfy a later
    // search.
    gReports.clear();
    Platform::SetReportSink(CaptureReport);
  }
  void TearDown() override {
    // The sink goes first, so whatever the base fixture reports while tearing down is not
    // collected.
    Platform::SetReportSink(nullptr);
    MailboxFixture::TearDown();
  }

  // Sends one message as the current console (library opened and closed here).
  void Send(u64 to, const std::string& subject, const std::string& text, const std::vector<std::string>& attached) {
    // The caller must have closed the library, or this open answers NWC24_ERR_ALREADY_OPEN. A
    // failed ASSERT returns from Send alone: the calling test goes on, possibly with the library
    // still open.
    ASSERT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
    NWC24MsgObj msg;
    ASSERT_EQ(NWC24InitMsgObj(&msg, NWC24_MSGTYPE_CONSOLE_APP), NWC24_OK);
    ASSERT_EQ(NWC24SetMsgToId(&msg, to), NWC24_OK);
    ASSERT_EQ(NWC24SetMsgSubject(&msg, subject.data(), static_cast<u32>(subject.size())), NWC24_OK);
    ASSERT_EQ(NWC24SetMsgText(&msg, text.data(), static_cast<u32>(text.size()), 0, 0), NWC24_OK);
    // A message takes two attachments at most, so a longer list fails here on its third entry.
    for (const std::string& a : attached)
      ASSERT_EQ(NWC24SetMsgAttached(&msg, a.data(), static_cast<u32>(a.size()), NWC24_ATTACHED_APP_DATA), NWC24_OK);
    ASSERT_EQ(NWC24CommitMsg(&msg), NWC24_OK);
    ASSERT_EQ(NWC24CloseLib(), NWC24_OK);
  }

  // Needs the library open. The count is fetched first to size the vector, and the list call must
  // then fill exactly that many. For an empty box data() may be null with a capacity of 0, and the
  // call must still answer NWC24_OK. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  std::vector<u32> Ids() {
    u32 n = 0;
    EXPECT_EQ(NWC24GetNumMsgs(NWC24_RECV_BOX, &n), NWC24_OK);
    std::vector<u32> ids(n);
    u32 listed = 0;
    EXPECT_EQ(NWC24GetMsgIdList(NWC24_RECV_BOX, ids.data(), n, &listed), NWC24_OK);
    EXPECT_EQ(listed, n);
    return ids;
  }

  std::string NameOf(const NWC24FriendInfo& info) {
    std::string s;
    // The loop is bounded by the array as well as by a zero unit, because a name of twelve units
    // has no terminator. Units outside ASCII become '#'.
    for (u16 u : info.name) {
      if (!u) break;
      s += u < 0x80 ? static_cast<char>(u) : '#';
    }
    return s;
  }
};

TEST_F(NWC24Test, RosterIsReadFromItsFileAtEachOpen) {
  Console* c = MakeConsole(9,
                           "# my friends\n"
                           "\n"
                           "0 0000000000000002 1 2 Ann\n"
                           "3 17 1 1 Bob\n"
                           "  5 42 2 2 Mail friend\n"
                           "7 55 1 2 Bad\\uD800name\n"
                           "8 56 1 2 \\\\slash\n"
                           "4 1 1 2 TwelveCharsX\n"
                           "9 1 1 2 ThirteenChars\n"   // too long
                           "100 1 1 2 Slot\n"           // slot out of range
                           "10 1 1\n"                   // no name
                           "11 x 1 2 Name\n"           // bad id
                           "12 1 1 2 Bad\xff\n"          // not UTF-8
                           "13 1 1 2 Bad\\q\n"          // unknown escape
                           "14 1 1 2 Bad\\u12\n");      // short escape
  UseConsole(c);
  alignas(32) NWC24FriendInfo info;
  // The null pointer does not matter yet: a closed library is answered before the argument is
  // judged.
  EXPECT_EQ(NWC24GetNumFriendInfos(nullptr), NWC24_ERR_NOT_OPENED);
  ASSERT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
  u32 slots = 0;
  ASSERT_EQ(NWC24GetNumFriendInfos(&slots), NWC24_OK);
  EXPECT_EQ(slots, 100u);

  std::vector<int> present;
  // Collected by slot number and not by file order, so slot 4 comes between 3 and 5 although its
  // line follows that of slot 8.
  for (u32 i = 0; i < slots; ++i)
    if (NWC24IsFriendInfoThere(i) == 1) present.push_back(static_cast<int>(i));
  EXPECT_EQ(present, (std::vector<int>{0, 3, 4, 5, 7, 8}));
  EXPECT_EQ(NWC24IsFriendInfoThere(100), NWC24_ERR_INVALID_VALUE);

  ASSERT_EQ(NWC24ReadFriendInfo(&info, 0), NWC24_OK);
  EXPECT_EQ(info.userId, 2u);
  EXPECT_EQ(info.type, static_cast<u32>(NWC24_FI_TYPE_CONSOLE));
  EXPECT_EQ(info.status, static_cast<u32>(NWC24_FI_STATUS_ESTABLISHED));
  EXPECT_EQ(NameOf(info), "Ann");
  ASSERT_EQ(NWC24ReadFriendInfo(&info, 3), NWC24_OK);
  EXPECT_EQ(info.status, static_cast<u32>(NWC24_FI_STATUS_PENDING));
  ASSERT_EQ(NWC24ReadFriendInfo(&info, 5), NWC24_OK);
  EXPECT_EQ(NameOf(info), "Mail friend");
  ASSERT_EQ(NWC24ReadFriendInfo(&info, 7), NWC24_OK);
  // "Bad" fills units 0 to 2, the escape is unit 3 and the 'n' of "name" is unit 4. Half of a
  // surrogate pair is accepted as it stands.
  EXPECT_EQ(info.name[3], 0xD800);  // an escape writes one raw UTF-16 unit
  EXPECT_EQ(info.name[4], u'n');
  ASSERT_EQ(NWC24ReadFriendInfo(&info, 8), NWC24_OK);
  EXPECT_EQ(NameOf(info), "\\slash");
  ASSERT_EQ(NWC24ReadFriendInfo(&info, 4), NWC24_OK);
  EXPECT_EQ(info.name[11], u'X');  // twelve units fill the name, without a terminator
  EXPECT_EQ(NWC24ReadFriendInfo(&info, 1), NWC24_ERR_NOT_FOUND);
  // info is aligned to 32 bytes, so 8 bytes further on is certain to be misaligned.
  EXPECT_EQ(NWC24ReadFriendInfo(reinterpret_cast<NWC24FriendInfo*>(reinterpret_cast<char*>(&info) + 8), 0),
            NWC24_ERR_INVALID_VALUE);  // not 32-byte aligned

  // The colon after the number keeps a search for one line from matching a longer number that
  // begins with the same digits.
  for (int line : {9, 10, 11, 12, 13, 14, 15})
    EXPECT_NE(gReports.find("roster-9.txt:" + std::to_string(line) + ":"), std::string::npos) << gReports;
  EXPECT_EQ(gReports.find("roster-9.txt:8:"), std::string::npos);

  // Edits show at the next open.
  WriteFile("roster-9.txt", "1 77 1 2 New\n");
  // The roster was rewritten while the library was open. The new file replaces the old entries and
  // is not merged with them: slot 0 is gone and slot 1 has appeared.
  ASSERT_EQ(NWC24CloseLib(), NWC24_OK);
  ASSERT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
  EXPECT_EQ(NWC24IsFriendInfoThere(0), 0);
  EXPECT_EQ(NWC24IsFriendInfoThere(1), 1);
  EXPECT_EQ(NWC24CloseLib(), NWC24_OK);
}

TEST_F(NWC24Test, MissingRosterFileMeansNoFriendsAndIsReported) {
  // Created directly, so that the roster path can name a file that does not exist. The open still
  // succeeds, with an empty roster.
  Console* c = CreateConsole({4, mailbox.c_str(), (base + "/nope.txt").c_str()});
  consoles.push_back(c);
  UseConsole(c);
  ASSERT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
  EXPECT_EQ(NWC24IsFriendInfoThere(0), 0);
  EXPECT_NE(gReports.find("nope.txt"), std::string::npos);
  NWC24CloseLib();
}

// A refused open leaves the library closed and its error code readable until a later success sets
// the code back to 0. An open refused because the library is already open does not close it: the
// Check after it passes, and a single CloseLib is enough.
TEST_F(NWC24Test, OpeningNeedsAlignedWorkMemoryAndIsNotNested) {
  UseConsole(MakeConsole(1, ""));
  EXPECT_EQ(NWC24OpenLib(nullptr), NWC24_ERR_INVALID_VALUE);
  EXPECT_EQ(NWC24OpenLib(static_cast<char*>(NWC24WorkMemory()) + 4), NWC24_ERR_INVALID_VALUE);
  EXPECT_EQ(NWC24GetErrorCode(), -100005);
  EXPECT_FALSE(IsLibOpen());
  EXPECT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
  EXPECT_EQ(NWC24GetErrorCode(), 0);
  EXPECT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_ERR_ALREADY_OPEN);
  EXPECT_EQ(NWC24Check(NWC24_USE_MESSAGES), NWC24_OK);
  EXPECT_EQ(NWC24Check(0x8), NWC24_ERR_NOT_SUPPORTED);
  EXPECT_EQ(NWC24CloseLib(), NWC24_OK);
  EXPECT_EQ(NWC24CloseLib(), NWC24_ERR_NOT_OPENED);
  u64 me = 0;
  EXPECT_EQ(NWC24GetMyUserId(&me), NWC24_OK);  // needs no open
  EXPECT_EQ(me, 1u);
}

TEST_F(NWC24Test, CallsThatNeedTheLibraryAnswerNotOpened) {
  UseConsole(MakeConsole(1, ""));
  NWC24MsgObj msg;
  u32 n;
  u32 ids[4];
  char buf[8];
  EXPECT_EQ(NWC24Check(NWC24_USE_MESSAGES), NWC24_ERR_NOT_OPENED);
  EXPECT_EQ(NWC24InitMsgObj(&msg, 3), NWC24_ERR_NOT_OPENED);
  EXPECT_EQ(NWC24GetNumMsgs(NWC24_RECV_BOX, &n), NWC24_ERR_NOT_OPENED);
  EXPECT_EQ(NWC24GetMsgIdList(NWC24_RECV_BOX, ids, 4, &n), NWC24_ERR_NOT_OPENED);
  // n was never initialised, so the zero must have been written by a refused call. Callers that
  // ignore the result still see an empty list.
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(NWC24GetMsgObj(&msg, NWC24_RECV_BOX, 1), NWC24_ERR_NOT_OPENED);
  EXPECT_EQ(NWC24ReadMsgSubject(&msg, buf, sizeof buf), NWC24_ERR_NOT_OPENED);
  EXPECT_EQ(NWC24DeleteMsg(NWC24_RECV_BOX, 1), NWC24_ERR_NOT_OPENED);
  EXPECT_EQ(NWC24IsFriendInfoThere(0), NWC24_ERR_NOT_OPENED);
}

TEST_F(NWC24Test, MessagesTravelThroughTheSharedFolder) {
  Console* ann = MakeConsole(1, "0 2 1 2 Bob\n");
  Console* bob = MakeConsole(2, "0 1 1 2 Ann\n");
  // The length is given because the data begins with a zero byte, at which a plain C string would
  // end: 4 raw bytes and the 8 of " payload" make 12.
  const std::string data("\x00\x01\x02\xff payload", 12);
  UseConsole(ann);
  Send(2, "Challenge", "Beat my score", {std::string("\xde\xad\xbe\xef", 4), data});
  Send(2, "Second", "", {});

  // Ann's own box stays empty; the send box is always empty.
  ASSERT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
  EXPECT_TRUE(Ids().empty());
  // Starts at 9 so that the zero checked below must have been written by the call.
  u32 sent = 9;
  EXPECT_EQ(NWC24GetNumMsgs(NWC24_SEND_BOX, &sent), NWC24_OK);
  EXPECT_EQ(sent, 0u);
  NWC24CloseLib();

  UseConsole(bob);
  ASSERT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
  std::vector<u32> ids = Ids();
  // Ids start at 1 and follow the order of sending.
  ASSERT_EQ(ids, (std::vector<u32>{1, 2}));

  NWC24MsgObj msg;
  ASSERT_EQ(NWC24GetMsgObj(&msg, NWC24_RECV_BOX, ids[0]), NWC24_OK);
  u64 from = 0;
  u32 type = 0, count = 0, size = 0;
  EXPECT_EQ(NWC24GetMsgFromId(&msg, &from), NWC24_OK);
  EXPECT_EQ(from, 1u);
  EXPECT_EQ(NWC24GetMsgType(&msg, &type), NWC24_OK);
  EXPECT_EQ(type, NWC24_MSGTYPE_CONSOLE_APP);
  char subject[32], text[32];
  EXPECT_EQ(NWC24ReadMsgSubject(&msg, subject, sizeof subject), NWC24_OK);
  EXPECT_STREQ(subject, "Challenge");
  EXPECT_EQ(NWC24ReadMsgText(&msg, text, sizeof text), NWC24_OK);
  EXPECT_STREQ(text, "Beat my score");
  char small[5];
  // Filled with 'x' so that a missing terminator would show. Five bytes hold "Chal" and the zero:
  // a long subject is cut and still answers NWC24_OK.
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(NWC24ReadMsgSubject(&msg, small, sizeof small), NWC24_OK);
  EXPECT_STREQ(small, "Chal");  // bounded and terminated
  EXPECT_EQ(NWC24ReadMsgSubject(&msg, small, 0), NWC24_ERR_INVALID_VALUE);

  ASSERT_EQ(NWC24GetMsgNumAttached(&msg, &count), NWC24_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(NWC24GetMsgAttachedSize(&msg, 1, &size), NWC24_OK);
  EXPECT_EQ(size, data.size());
  // Attachments are numbered from 0, so with two of them index 2 is the first one out of range.
  EXPECT_EQ(NWC24GetMsgAttachedSize(&msg, 2, &size), NWC24_ERR_INVALID_VALUE);
  char att[16];
  ASSERT_EQ(NWC24ReadMsgAttached(&msg, 1, att, sizeof att), NWC24_OK);
  EXPECT_EQ(std::string(att, data.size()), data);
  // Attachments are not cut to fit as subjects are: 12 bytes into a buffer of 4 is an error. The
  // 4-byte attachment fits exactly, as no terminator is added.
  EXPECT_EQ(NWC24ReadMsgAttached(&msg, 1, att, 4), NWC24_ERR_OVERFLOW);
  ASSERT_EQ(NWC24ReadMsgAttached(&msg, 0, att, 4), NWC24_OK);
  EXPECT_EQ(std::string(att, 4), std::string("\xde\xad\xbe\xef", 4));

  // Deleting: gone from the list, a second delete finds nothing, and ids
  // are never given again.
  EXPECT_EQ(NWC24DeleteMsg(NWC24_RECV_BOX, ids[0]), NWC24_OK);
  EXPECT_EQ(NWC24DeleteMsg(NWC24_RECV_BOX, ids[0]), NWC24_ERR_NOT_FOUND);
  EXPECT_EQ(NWC24GetMsgObj(&msg, NWC24_RECV_BOX, ids[0]), NWC24_ERR_NOT_FOUND);
  // msg was filled before the delete, yet reading through it now finds nothing: an object does not
  // keep a deleted message readable.
  EXPECT_EQ(NWC24ReadMsgSubject(&msg, subject, sizeof subject), NWC24_ERR_NOT_FOUND);
  // Emptying the box makes the next check strict. With no message left to count from, the third
  // one must still get id 3.
  EXPECT_EQ(NWC24DeleteMsg(NWC24_RECV_BOX, ids[1]), NWC24_OK);
  EXPECT_TRUE(Ids().empty());
  NWC24CloseLib();
  UseConsole(ann);
  Send(2, "Third", "", {});
  UseConsole(bob);
  ASSERT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
  EXPECT_EQ(Ids(), (std::vector<u32>{3}));
  NWC24CloseLib();
}

TEST_F(NWC24Test, BuildingAMessageChecksItsParts) {
  UseConsole(MakeConsole(1, ""));
  ASSERT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
  NWC24MsgObj msg;
  // Zeroed so that the object has known contents which InitMsgObj has not prepared.
  std::memset(&msg, 0, sizeof msg);
  EXPECT_EQ(NWC24SetMsgToId(&msg, 2), NWC24_ERR_INVALID_VALUE);  // not initialised
  ASSERT_EQ(NWC24InitMsgObj(&msg, 3), NWC24_OK);
  // A refused call does not spoil the object: the same msg is completed and committed further
  // down.
  EXPECT_EQ(NWC24CommitMsg(&msg), NWC24_ERR_INVALID_VALUE);  // no recipient
  EXPECT_EQ(NWC24SetMsgToId(&msg, 0), NWC24_ERR_INVALID_VALUE);
  EXPECT_EQ(NWC24SetMsgSubject(&msg, nullptr, 3), NWC24_ERR_INVALID_VALUE);
  char a = 'a';
  EXPECT_EQ(NWC24SetMsgAttached(&msg, &a, 1, NWC24_ATTACHED_APP_DATA), NWC24_OK);
  EXPECT_EQ(NWC24SetMsgAttached(&msg, &a, 1, NWC24_ATTACHED_APP_DATA), NWC24_OK);
  EXPECT_EQ(NWC24SetMsgAttached(&msg, &a, 1, NWC24_ATTACHED_APP_DATA), NWC24_ERR_INVALID_VALUE);  // two at most
  // No console 5 exists in this test, and the commit succeeds all the same.
  EXPECT_EQ(NWC24SetMsgToId(&msg, 5), NWC24_OK);
  EXPECT_EQ(NWC24CommitMsg(&msg), NWC24_OK);
  EXPECT_EQ(NWC24CommitMsg(&msg), NWC24_ERR_INVALID_VALUE);  // committed once
  NWC24CloseLib();
}

TEST_F(NWC24Test, ScriptedAnswersComeInOrderWithTheirCodes) {
  UseConsole(MakeConsole(1, ""));
  // Answers queue up for each call and are used in order: two BUSY, one OK, then one LOCKED with
  // its own error code in place of the usual one. The fifth open finds the queue empty and really
  // opens. Scripted opens are counted too, hence the 5 below.
  FailNext(NWC24Call::OpenLib, NWC24_ERR_BUSY, 2);
  FailNext(NWC24Call::OpenLib, NWC24_OK);
  FailNext(NWC24Call::OpenLib, NWC24_ERR_LOCKED, 1, -123456);
  EXPECT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_ERR_BUSY);
  EXPECT_EQ(NWC24GetErrorCode(), -100022);
  EXPECT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_ERR_BUSY);
  EXPECT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
  EXPECT_EQ(NWC24CloseLib(), NWC24_OK);
  EXPECT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_ERR_LOCKED);
  EXPECT_EQ(NWC24GetErrorCode(), -123456);
  EXPECT_FALSE(IsLibOpen());
  EXPECT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
  EXPECT_EQ(CallCount(NWC24Call::OpenLib), 5);
  FailNext(NWC24Call::GetNumMsgs, NWC24_ERR_FATAL);
  u32 n;
  EXPECT_EQ(NWC24GetNumMsgs(NWC24_RECV_BOX, &n), NWC24_ERR_FATAL);
  EXPECT_EQ(NWC24GetNumMsgs(NWC24_RECV_BOX, &n), NWC24_OK);
  // This answer is never used, as ClearScripts drops it before any commit.
  FailNext(NWC24Call::CommitMsg, NWC24_ERR_FATAL);
  ClearScripts();
  NWC24CloseLib();
}

TEST_F(NWC24Test, OpenScriptSettingDrivesTheSettingsConsole) {
  Platform::Settings::Set(Platform::Settings::Nwc24OpenScript, "-29,0,-26");
  // Reset comes after each change of the setting, so that the next open starts from the new
  // script. Here -29 and -26 are returned as errors, 0 lets the open through, and once the list is
  // used up opens succeed normally. No console is chosen, so the one from the settings is in use.
  Platform::NWC24::Reset();
  EXPECT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_ERR_IN_PROGRESS);
  EXPECT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
  NWC24CloseLib();
  EXPECT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_ERR_LOCKED);
  EXPECT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
  NWC24CloseLib();

  // A malformed script is refused (at start the program checks it before any open).
  Platform::Settings::Set(Platform::Settings::Nwc24OpenScript, "-22,,x");
  Platform::NWC24::Reset();
  EXPECT_SYSTEM_STOP(NWC24OpenLib(NWC24WorkMemory()), "nwc24-open-script");
  // Settings outlive the fixture, so the bad script is removed here and would otherwise stop later
  // opens.
  Platform::Settings::Set(Platform::Settings::Nwc24OpenScript, nullptr);
  Platform::NWC24::Reset();
}

TEST_F(NWC24Test, BrokenMessageFilesAreRefused) {
  Console* bob = MakeConsole(2, "");
  UseConsole(MakeConsole(1, ""));
  Send(2, "ok", "text", {"abc"});
  std::string good;
  {
    std::ifstream in(BoxFolder(2) + "/0000000001.msg", std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Pins the exact file layout, because the cases below cut and replace parts of it by position.
  // Each length counts the body alone and not the newline after it.
  ASSERT_EQ(good,
            "NWC24MSG 1\ntype 3\nfrom 0000000000000001\nto 0000000000000002\nsubject 2\nok\ntext 4 0 0\ntext\n"
            "attached 3 196608\nabc\nend\n");
  // Each case departs from the good file in one way. "truncated body" keeps "te" of the 4 bytes
  // announced, since the first "text" directly followed by a newline is the body. "length past the
  // end" announces 9 bytes where "abc", "end" and their newlines leave 8.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"wrong magic", "NWC24MSG 2" + good.substr(10)},
      {"truncated body", good.substr(0, good.find("text\n") + 2)},
      {"length past the end", std::string(good).replace(good.find("attached 3"), 10, "attached 9")},
      {"trailing bytes", good + "x"},
      {"no end", good.substr(0, good.size() - 4)},
      {"third attachment",
       good.substr(0, good.size() - 4) + "attached 1 0\na\nattached 1 0\nb\nend\n"},
      {"negative length", std::string(good).replace(good.find("subject 2"), 9, "subject -2")},
  };
  UseConsole(bob);
  ASSERT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
  NWC24MsgObj msg;
  // The untouched file must load first, so that the refusals below come from the changed bytes.
  ASSERT_EQ(NWC24GetMsgObj(&msg, NWC24_RECV_BOX, 1), NWC24_OK);
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the next call reads them.
    std::ofstream(BoxFolder(2) + "/0000000001.msg", std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(NWC24GetMsgObj(&msg, NWC24_RECV_BOX, 1), NWC24_ERR_BROKEN) << c.what;
  }
  // Files that are not messages are not listed.
  std::ofstream(BoxFolder(2) + "/notes.txt") << "x";
  std::ofstream(BoxFolder(2) + "/12.msg") << "x";
  // Listing goes by file name: message 1 is still listed although its contents are broken by now,
  // while "12.msg" lacks the ten-digit form and is passed over.
  EXPECT_EQ(Ids(), (std::vector<u32>{1}));
  NWC24CloseLib();
}

TEST_F(NWC24Test, TwoProgramsSendingToOneBoxNeverShareAnId) {
  // Made before the fork, so both processes send to the same box, and first, so it is consoles[0]
  // below.
  MakeConsole(3, "");
  constexpr int kEach = 15;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it skips the fixture's TearDown and the remaining tests.
  // Its failures reach the parent as exit status 1.
  if (child == 0) {
    UseConsole(MakeConsole(1, ""));
    for (int i = 0; i < kEach; ++i) Send(3, "from child", "", {});
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  UseConsole(MakeConsole(2, ""));
  for (int i = 0; i < kEach; ++i) Send(3, "from parent", "", {});
  int status = 0;
  // The box is counted after the child has ended, when all 30 messages must be there.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  UseConsole(consoles[0]);
  ASSERT_EQ(NWC24OpenLib(NWC24WorkMemory()), NWC24_OK);
  std::vector<u32> ids = Ids();
  EXPECT_EQ(ids.size(), static_cast<size_t>(2 * kEach));
  EXPECT_EQ(std::set<u32>(ids.begin(), ids.end()).size(), ids.size());
  // Thirty distinct ids with 30 as the last also show that no number was skipped.
  EXPECT_EQ(ids.back(), static_cast<u32>(2 * kEach));
  int fromChild = 0;
  for (u32 id : ids) {
    NWC24MsgObj msg;
    ASSERT_EQ(NWC24GetMsgObj(&msg, NWC24_RECV_BOX, id), NWC24_OK);
    u64 from;
    NWC24GetMsgFromId(&msg, &from);
    fromChild += from == 1;
  }
  EXPECT_EQ(fromChild, kEach);
  NWC24CloseLib();
}

}  // namespace

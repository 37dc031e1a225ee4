/*
 * Checks the network layer against a simulated console library whose calls can be counted and made
 * to fail. The main path is NetSystemWii: Initialize must come first, and then opens and closes
 * are paired through a reference count. The network module runs that same setup for the shared
 * system object. The remaining tests cover the readiness rule, default parameters, nonces, the
 * static table of message descriptors and the cipher buffers, and they restore the shared clock or
 * table entry they change.
 */
#include "Engine/IO/Network/Cipher.h"
#include "Engine/IO/Network/Huffman.h"
#include "Engine/IO/Network/MemMgr.h"
#include "Engine/IO/Network/Message.h"
#include "Engine/IO/Network/NetSystem.h"
#include "Engine/IO/Network/NetworkModule.h"
#include "Engine/System/Module.h"
#include "Engine/Util/SmartPtr.h"
#include "Platform/NWC24/NWC24Host.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/MailboxFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using IO::Network::Comm::NetSystemWii;
using Platform::NWC24::Call;

// Used by the tests that open the NWC24 library; the plain NetSystem tests further down never open
// it.
class NetSystemTest : public TestSupport::MailboxFixture {};

TEST_F(NetSystemTest, OpensAreCountedAndTheLastCloseCloses) {
  NetSystemWii sys;
  sys.Initialize();
  ASSERT_NE(sys.nwc24Buffer, nullptr);
  // The library's work buffer must start on a 32-byte boundary, the size of a cache line on this
  // console.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(sys.nwc24Buffer) % 32, 0u);
  EXPECT_TRUE(sys.firstTimeInit);

  EXPECT_EQ(sys.OpenNWC24(), 0);
  // The second open only raises the count from 1 to 2 and does not reach the library again.
  EXPECT_EQ(sys.OpenNWC24(), 0);
  EXPECT_EQ(Platform::NWC24::CallCount(Call::OpenLib), 1);  // one library open for both users
  EXPECT_EQ(sys.nwc24RefCount, 2);
  sys.CloseNWC24();
  // The count drops from 2 to 1 here, so the library stays open for the remaining user.
  EXPECT_TRUE(Platform::NWC24::IsLibOpen());
  sys.CloseNWC24();
  EXPECT_FALSE(Platform::NWC24::IsLibOpen());
  sys.CloseNWC24();  // nobody holds it: nothing
  EXPECT_EQ(sys.nwc24RefCount, 0);

  // A failed first open is answered and leaves nobody holding the library.
  Platform::NWC24::FailNext(Call::OpenLib, NWC24_ERR_BUSY);
  EXPECT_EQ(sys.OpenNWC24(), NWC24_ERR_BUSY);
  // If a failed open were counted, the next caller would be treated as a second user and the
  // library would never be opened for it.
  EXPECT_EQ(sys.nwc24RefCount, 0);
  EXPECT_FALSE(Platform::NWC24::IsLibOpen());
}

TEST_F(NetSystemTest, OpenBeforeInitializeIsRefusedAsInvalidArgument) {
  NetSystemWii sys;
  EXPECT_EQ(sys.OpenNWC24(), -5);
  // A refused open takes no reference, so no matching close is owed.
  EXPECT_EQ(sys.nwc24RefCount, 0);
}

TEST_F(NetSystemTest, NetworkModuleStartsTheLayerOnce) {
  IO::NetworkModule* m = IO::GetNetworkModule();
  ASSERT_EQ(System::ModuleRegistrator::Find("IO::NetworkModule"), m);
  EXPECT_EQ(m->events.stage[0], System::Module::EventBit(System::Module::EventType::Shutdown) |
                                    System::Module::EventBit(System::Module::EventType::Update));
  // Startup is not among the module's events, so the test calls Initialize itself.
  m->Initialize();
  EXPECT_TRUE(IO::g_networkInitialized);
  EXPECT_FALSE(IO::g_networkSystemIsReady);  // nothing connects on this console
  EXPECT_TRUE(IO::Network::Utility::Huffman::gMsgSizeCoder.IsLocked());
  NetSystemWii* sys = IO::Network::Comm::GetSystem();
  ASSERT_NE(sys->nwc24Buffer, nullptr);
  // Succeeds only because the module has already initialized the shared system; without that the
  // answer would be -5, as in the test above.
  EXPECT_EQ(sys->OpenNWC24(), 0);
  sys->CloseNWC24();
  m->Update(0);
  m->Shutdown(0);
  EXPECT_EQ(&IO::Network::Utility::MemMgr::Inst(), &IO::Network::Utility::MemMgr::Inst());
  // After Shutdown none of the memory manager's lists may still hold an entry.
  for (const auto& list : IO::Network::Utility::MemMgr::Inst().lists) EXPECT_TRUE(list.Empty());
}

TEST(NetSystem, ReadyOnlyWhenConnectedAndSignedIn) {
  NetSystemWii sys;
  // Ready needs status 1 together with sub-status 2 or 3. The pairs 1/1 and 1/4 test both edges of
  // that range, and 2/2 shows that a fitting sub-status is not enough alone.
  struct Case {
    u8 status, sub;
    bool ready;
  } cases[] = {{0, 0, false}, {1, 1, false}, {1, 2, true}, {1, 3, true}, {1, 4, false}, {2, 2, false}};
  for (const Case& c : cases) {
    sys.status.status = c.status;
    sys.status.subStatus = c.sub;
    EXPECT_EQ(sys.IsReady(), c.ready) << int(c.status) << "/" << int(c.sub);
  }
  EXPECT_EQ(sys.CheckScore(), -1);
  EXPECT_FALSE(sys.IsQueryOpen());
}

TEST(NetSystem, ParametersDefaultAndNoKeysAreConfigured) {
  IO::NetworkSystemParams p;
  EXPECT_FALSE(p.enableDataLogger);
  // The largest value that fits in 24 bits, 16777215.
  EXPECT_EQ(p.maxMessageSize, 0xFFFFFFu);
  EXPECT_FLOAT_EQ(p.defaultResponseWaitTimeOut, 60.0f);
  EXPECT_FLOAT_EQ(p.connectionCreationTimeOut, 10.0f);
  EXPECT_TRUE(p.enableTimeOuts);
  EXPECT_EQ(p.exchangePublicKeyString, nullptr);
  EXPECT_EQ(p.localPrivateKeyString, nullptr);
  EXPECT_EQ(p.localPublicKeyString, nullptr);
}

TEST(NetSystem, NoncesAreNotDerivedFromTheClock) {
  NetSystemWii sys;
  // The clock is not advanced between the two calls, so nonces built from the time alone would
  // come out equal.
  Platform::UseFixedStepClock(1000);
  unsigned char a[16], b[16];
  EXPECT_EQ(sys.GenerateNonce(a, sizeof a), -1);
  EXPECT_EQ(sys.GenerateNonce(b, sizeof b), -1);  // same console time
  Platform::UseRealClock();
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  unsigned char untouched[4] = {1, 2, 3, 4};
  // A length of 0 must write nothing; the first and last bytes are checked for that.
  EXPECT_EQ(sys.GenerateNonce(untouched, 0), -1);
  EXPECT_EQ(untouched[0], 1);
  EXPECT_EQ(untouched[3], 4);
}

TEST(NetworkMessages, DescriptorsAnswerOnlyOnceRegistered) {
  using IO::Network::Message::MessageDescriptor;
  for (int id = 0; id < NUM_NETWORK_MESSAGES; ++id)
    EXPECT_EQ(MessageDescriptor::GetDescriptor(static_cast<eNetworkMessage>(id)), nullptr) << id;
  EXPECT_EQ(MessageDescriptor::GetDescriptor(UNINITIALIZED_MESSAGE_TYPE), nullptr);
  // This value is one past the last valid id, so the lookup has to reject it before using it as an
  // index.
  EXPECT_EQ(MessageDescriptor::GetDescriptor(NUM_NETWORK_MESSAGES), nullptr);

  // The smallest message that can be instantiated: the overrides are empty because only the id
  // passed to the base class matters here.
  struct Probe : IO::Network::Message::BaseMessage {
    Probe() : BaseMessage(eUISimpleMessage) {}
    void DoReflect(IO::Serialize::SizeFinder*) override {}
    void DoReflect(IO::Serialize::Writer*) override {}
    void DoReflect(IO::Serialize::Reader*) override {}
    void ReceiveMessage(Util::SmartWeakPtr<IO::Network::Message::MessageChannel>) override {}
  } probe;
  // With no registered descriptor the classification falls back to GAME_PLAY. ADMINISTRATIVE is
  // used below because it differs from that fallback, which proves the value is then read from the
  // table.
  EXPECT_EQ(probe.GetClassification(), IO::Network::Message::GAME_PLAY);
  MessageDescriptor& d = MessageDescriptor::descriptors[eUISimpleMessage];
  d.messageClassification = IO::Network::Message::ADMINISTRATIVE;
  // This flag is what makes GetDescriptor return the entry instead of null.
  d.initialized = true;
  EXPECT_EQ(MessageDescriptor::GetDescriptor(eUISimpleMessage), &d);
  EXPECT_EQ(probe.GetClassification(), IO::Network::Message::ADMINISTRATIVE);
  // The table is static, so the entry is reset and the id answers null again for other tests.
  d = MessageDescriptor{};
}

TEST(NetworkCipher, ResizeStaysWithinTheCapacity) {
  u8 bytes[8] = {};
  // Wraps the caller's bytes with a size of 2 and a capacity of 8. Resizing changes only the size,
  // up to and including the capacity; a refused resize keeps the old size.
  IO::Network::Utility::Cipher::RWPointerBuffer rw(bytes, 2, sizeof bytes);
  EXPECT_EQ(rw.Size(), 2u);
  EXPECT_TRUE(rw.Resize(8));
  EXPECT_EQ(rw.Size(), 8u);
  EXPECT_FALSE(rw.Resize(9));
  EXPECT_EQ(rw.Size(), 8u);
  EXPECT_EQ(rw.Data(), bytes);
  IO::Network::Utility::Cipher::ROPointerBuffer ro(bytes, 3);
  EXPECT_EQ(ro.Data(), bytes);
  EXPECT_EQ(ro.Size(), 3u);
}

}  // namespace

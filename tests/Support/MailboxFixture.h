// A fixture with a temporary mailbox folder shared by consoles the test
// makes (each with its own friend id and roster), removed afterwards.
//
//   class MyTest : public TestSupport::MailboxFixture {};
//   TEST_F(MyTest, Sends) {
//     auto* a = MakeConsole(1, "0 2 1 2 Bob\n");
//     auto* b = MakeConsole(2, "0 1 1 2 Ann\n");
//     Platform::NWC24::UseConsole(a);  ...
//   }
#pragma once

#include "Platform/NWC24/NWC24Host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TestSupport {

class MailboxFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A console with that friend id and roster text (see NWC24Host.h for the
  // format), sharing the fixture's mailbox folder.
  Platform::NWC24::Console* MakeConsole(u64 id, const std::string& roster);
  // Writes a file under the fixture's folder and answers its path.
  std::string WriteFile(const std::string& name, const std::string& text);
  // The host folder of the receive box of a friend id.
  std::string BoxFolder(u64 id) const;

  std::string base;
  std::string mailbox;
  std::vector<Platform::NWC24::Console*> consoles;
};

// The library's 32-byte aligned work memory, for tests that open it directly.
void* NWC24WorkMemory();

}  // namespace TestSupport

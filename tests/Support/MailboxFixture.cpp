/*
 * Gives each test its own temporary folder, with the mailbox path inside it and the roster files
 * beside that. Consoles from MakeConsole share the mailbox and are recorded in consoles, so that
 * TearDown can destroy them before it removes the folder.
 */
#include "tests/Support/MailboxFixture.h"

#include "tests/Support/TempFolder.h"

#include "Platform/Host/Settings.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace TestSupport {

void MailboxFixture::SetUp() {
  base = MakeTempFolder("mailboxfixture");
  ASSERT_FALSE(base.empty());
  mailbox = base + "/mailbox";
  // The console made from the settings uses the fixture's folder too.
  Platform::Settings::Set(Platform::Settings::Nwc24Mailbox, mailbox.c_str());
  // Reset comes after the setting, so that what is made afresh finds the new path.
  Platform::NWC24::Reset();
}

void MailboxFixture::TearDown() {
  for (Platform::NWC24::Console* c : consoles) Platform::NWC24::DestroyConsole(c);
  consoles.clear();
  Platform::NWC24::Reset();
  Platform::Settings::Set(Platform::Settings::Nwc24Mailbox, nullptr);
  RemoveFolder(base);
}

std::string MailboxFixture::WriteFile(const std::string& name, const std::string& text) {
  std::string path = base + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out << text;
  EXPECT_TRUE(out.good()) << path;
  return path;
}

Platform::NWC24::Console* MailboxFixture::MakeConsole(u64 id, const std::string& roster) {
  // The id is part of the file name, so a second console with the same id overwrites the first
  // one's roster.
  std::string rosterPath = WriteFile("roster-" + std::to_string(id) + ".txt", roster);
  Platform::NWC24::Console* c = Platform::NWC24::CreateConsole({id, mailbox.c_str(), rosterPath.c_str()});
  consoles.push_back(c);
  return c;
}

std::string MailboxFixture::BoxFolder(u64 id) const {
  char name[24];
  // Sixteen digits at least, zero-padded: id 1 gives "/0000000000000001". The largest u64 has 20
  // digits, which with the slash and the terminator takes 22 of the 24 bytes.
  std::snprintf(name, sizeof name, "/%016llu", static_cast<unsigned long long>(id));
  return mailbox + name;
}

void* NWC24WorkMemory() {
  // One static buffer, so every caller gets the same memory.
  alignas(32) static unsigned char work[NWC24_WORK_MEM_SIZE];
  return work;
}

}  // namespace TestSupport

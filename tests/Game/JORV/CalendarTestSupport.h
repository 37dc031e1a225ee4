// Test support of the programmes and accomplishments: writers of programme,
// accomplishment and group records, a console clock set to a chosen day,
// text look-ups that answer each key with itself, and a serialiser client
// to write records into and read them back.
//
//   auto blob = ProgramTest::ProgramBlob({.uid = 0x7000, .weeks = 5, .days = {{0x5000}, {0x5001}}});
//   ProgramTest::SetToday("2011-03-06");   // a Sunday
#pragma once

#include "Core/x/xserializer.h"
#include "Platform/Types.h"
#include "tests/Support/ScriptedObjects.h"

#include <string>
#include <vector>

namespace ProgramTest {

struct ProgramRecipe {
  u64 uid = 0;
  u32 type = 0;
  u32 weeks = 5;
  std::vector<std::vector<u64>> days{};  // each workout day's sessions
  std::string name = "Programme";
};

struct AccomplishmentRecipe {
  u64 uid = 0;
  int portal = 1;  // the id + 1
  u32 goal = 0;
  u64 source = 0;  // group or counter
  s32 extra = 0;   // TipPortalID or CounterType
  int required = 1;
  bool unlock = false;
  std::string name = "Name";
  std::string description = "Description";
  std::vector<TestSupport::LinkRecipe> links{};
};

u32 ProgramHash();
u32 AccomplishmentHash();
u32 GroupHash();
std::vector<u8> ProgramBlob(const ProgramRecipe& r);
std::vector<u8> AccomplishmentBlob(const AccomplishmentRecipe& r);
std::vector<u8> GroupBlob(u64 uid, const std::vector<u64>& items);

// The fixed-step console clock at 10:00 of the day ("YYYY-MM-DD").
void SetToday(const char* day);
void NextDays(int n);

// Every text key is its own text (interned, so pointers stay valid) while
// an object of this lives; the strings service's look-ups come back after it.
class KeyTexts {
 public:
  KeyTexts();
  ~KeyTexts();
};

// A serialiser client for records; the serialiser's buffer is made at the
// first Rewind (the heaps are up by then) and released with the client.
class SerialClient {
 public:
  SerialClient();
  ~SerialClient();
  xSerial& Rewind();
  xSerial s;

 private:
  bool started_ = false;
};

}  // namespace ProgramTest

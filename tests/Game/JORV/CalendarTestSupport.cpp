/*
 * Builds in-memory records and controls the clock, text look-ups and serialiser around the tests
 * that read them. The three blob writers follow one path: a schema writer opens the root, the base
 * takes the uid and type hash, the fields and links are filled in, and Finish yields the bytes.
 * The clock, the look-up function and the serialiser are global state, so a test's changes to them
 * reach beyond the object it holds.
 */
#include "tests/Game/JORV/CalendarTestSupport.h"

#include "Core/x/xutil.h"
#include "Engine/IO/LocalizedText.h"
#include "Engine/UI/Strings.h"
#include "Game/JORV/zAccomplishment.h"
#include "Game/JORV/zExerciseProgram.h"
#include "Core/x/xGroup.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <set>

namespace ProgramTest {

namespace {

constexpr u32 kRecordTag = xUtil_MakeTag('P', 'R', 'O', 'G');

std::set<std::string>& Interned() {
  static std::set<std::string> keys;
  return keys;
}

// A set's nodes don't move on later inserts, so the returned pointer stays good; a repeated key
// gets the text stored the first time. The length may be null.
const char* Itself(const char* key, unsigned int* length) {
  const std::string& k = *Interned().insert(key).first;
  if (length) *length = static_cast<unsigned>(k.size());
  return k.c_str();
}

TestSupport::RecordBytes Uids(const std::vector<u64>& uids) {
  TestSupport::RecordBytes bytes;
  for (u64 id : uids) bytes.U64(id);
  return bytes;
}

}  // namespace

u32 ProgramHash() { return Tools::TypeHash("ExerciseProgram"); }
u32 AccomplishmentHash() { return Tools::TypeHash("Accomplishment"); }
u32 GroupHash() { return Tools::TypeHash("Group"); }

std::vector<u8> ProgramBlob(const ProgramRecipe& r) {
  Tools::SchemaWriter w(Vuva::kExerciseProgramRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), r.uid, ProgramHash(), 1);
  auto days = root.Point("ProgramDays", static_cast<u32>(r.days.size()));
  // Each day points to its own run of ids: days {{0x5000}, {0x5001}} give two entries of one
  // 8-byte id each.
  for (std::size_t i = 0; i < r.days.size(); ++i) days[i].PointData("Sessions", Uids(r.days[i]).bytes);
  root.Set("ProgramType", r.type).Set("ProgramLength", r.weeks).Set("Intensity", 1);
  root.PointText("DisplayName", r.name.c_str());
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

std::vector<u8> AccomplishmentBlob(const AccomplishmentRecipe& r) {
  Tools::SchemaWriter w(Vuva::kAccomplishmentRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), r.uid, AccomplishmentHash(), 1);
  root.PointText("Name", r.name.c_str());
  root.PointText("Description", r.description.c_str());
  root.Set("PortalID", r.portal).Set("ProgressRequired", r.required).Set("ShowAsUnlock", r.unlock ? 1 : 0);
  root.Embed("Goal").Set("type", r.goal).SetU64("Source", r.source).Set("Extra", r.extra);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), r.links);
  return w.Finish();
}

std::vector<u8> GroupBlob(u64 uid, const std::vector<u64>& items) {
  Tools::SchemaWriter w(Vuva::kGroupRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, GroupHash(), 1);
  root.Set("maxDynamicSize", static_cast<s16>(-1)).Set("maxItemsToSelect", static_cast<s16>(1));
  root.FollowData("items", Uids(items).bytes);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

// A day that doesn't parse fails the test and returns before the clock is touched, but the caller
// still runs on.
void SetToday(const char* day) {
  OSTime start = 0;
  ASSERT_TRUE(Platform::ParseCalendarText((std::string(day) + " 10:00:00").c_str(), &start)) << day;
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, start);
}

// The s64 keeps the tick product out of 32-bit arithmetic.
void NextDays(int n) { Platform::AdvanceClockTicks(OSSecondsToTicks(s64{24 * 60 * 60}) * n); }

KeyTexts::KeyTexts() { IO::SetFindStringFunction(&Itself); }
// Restores the service's look-ups, not the previous function, so when two objects overlap, the
// first to go ends the effect for both.
KeyTexts::~KeyTexts() { VQStrings::RegisterLookups(); }

SerialClient::SerialClient() = default;

SerialClient::~SerialClient() {
  if (started_) xSerialReset();
}

// Only the first call resets and starts the serialiser; later ones just set the client again,
// keeping the buffer.
xSerial& SerialClient::Rewind() {
  if (!started_) {
    xSerialReset();
    // The zero entry ends the table and isn't counted in the 1 passed below.
    const st_SERIAL_PERCID_SIZE table[] = {{kRecordTag, 16384}, {0, 0}};
    xSerialStartup(1, table);
    started_ = true;
  }
  s.setClient(kRecordTag, 0);
  return s;
}

}  // namespace ProgramTest

// The type table as the whole program registers it: which rows have a create
// routine, and that every row the create order names but no routine serves
// is one the table's list of such rows gives, with its reason.
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace type_table_routines_test {
namespace {

using namespace Util;

TEST(TypeTableRoutines, EveryRowWithAPlaceButNoRoutineIsListedWithItsReason) {
  RTTID_TableInit();
  unsigned withPlace = 0, withRoutine = 0, building = 0, inPlace = 0;
  std::map<unsigned, const char*> missing;
  for (unsigned t = 0; t < g_rttidMaxType; ++t) {
    const RTTID_Data& d = g_rttidDataTable[t];
    if (d.createCB) {
      ++withRoutine;
      (d.createCB == &World::CreateNone ? inPlace : building) += 1;
    }
    if (d.createSort == 0) {
      EXPECT_EQ(d.createCB, nullptr) << d.tidName << " has a routine but no place in the create order";
      continue;
    }
    ++withPlace;
    if (!d.createCB) missing[t] = d.tidName;
  }
  std::printf("type table: %u rows, %u with a place in the create order, %u with a create routine (%u that build "
              "an entity, %u for records read where they lie), %zu with a place but no routine\n",
              g_rttidMaxType, withPlace, withRoutine, building, inPlace, missing.size());

  std::map<unsigned, const char*> listed;
  for (u32 i = 0; i < g_rttidWithoutRoutineCount; ++i) {
    const RTTID_WithoutRoutine& w = g_rttidWithoutRoutine[i];
    ASSERT_LT(w.tid, g_rttidMaxType);
    EXPECT_TRUE(listed.emplace(w.tid, w.reason).second) << "row " << w.tid << " is listed twice";
    EXPECT_NE(std::string(w.reason), "") << "row " << w.tid << " is listed without a reason";
  }
  for (const auto& [tid, name] : missing)
    EXPECT_EQ(listed.count(tid), 1u) << name << " (" << tid << ") has a place but no routine, and the list omits it";
  for (const auto& [tid, reason] : listed)
    EXPECT_EQ(missing.count(tid), 1u) << g_rttidDataTable[tid].tidName << " (" << tid
                                      << ") is listed as having no routine, but has one or no place";
  EXPECT_EQ(withPlace, g_rttidCreateCount);
  EXPECT_GT(building, 150u) << "every layer's routines are registered";
}

}  // namespace
}  // namespace type_table_routines_test

#include "tests/Support/ModuleChecks.h"

#include "Engine/System/Module.h"

#include <gtest/gtest.h>

namespace TestSupport {

void ExpectRegisteredModules(std::span<const ModuleWant> wants) {
  for (const ModuleWant& w : wants) {
    System::Module* m = System::ModuleRegistrator::Find(w.name);
    ASSERT_NE(m, nullptr) << w.name;
    for (int p = 0; p < 4; ++p) EXPECT_EQ(m->events.stage[p], w.mask[p]) << w.name << " phase " << p;
    int count = -1;
    const System::RelativePriority* rel = m->GetPriority(count);
    if (!w.after) {
      EXPECT_EQ(count, 0) << w.name;
      continue;
    }
    ASSERT_EQ(count, 1) << w.name;
    EXPECT_EQ(rel[0].order, System::PRIORITY_AFTER) << w.name;
    EXPECT_EQ(rel[0].associate, System::ModuleRegistrator::Find(w.after)) << w.name;
    EXPECT_EQ(rel[0].events, w.relationEvents) << w.name;
  }
}

}  // namespace TestSupport

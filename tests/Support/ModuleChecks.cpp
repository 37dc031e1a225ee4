/*
 * Compares what the registered modules state about themselves with tables of wants. Modules are
 * looked up by name, and associates are compared as the pointers that the same look-up gives. A
 * module that is not registered ends the whole check, so the wants after it are not looked at.
 */
#include "tests/Support/ModuleChecks.h"

#include "Engine/System/Module.h"

#include <gtest/gtest.h>

#include <string>

namespace TestSupport {

void ExpectRegisteredModules(std::span<const ModuleWant> wants) {
  for (const ModuleWant& w : wants) {
    System::Module* m = System::ModuleRegistrator::Find(w.name);
    ASSERT_NE(m, nullptr) << w.name;
    for (int p = 0; p < 4; ++p) EXPECT_EQ(m->events.stage[p], w.mask[p]) << w.name << " phase " << p;
    // Starts at -1 so that a GetPriority that leaves count alone fails both the check for 0 and
    // the check for 1.
    int count = -1;
    const System::RelativePriority* rel = m->GetPriority(count);
    if (!w.after) {
      EXPECT_EQ(count, 0) << w.name;
      continue;
    }
    // ASSERT here, since rel[0] below may only be read when there is a relation.
    ASSERT_EQ(count, 1) << w.name;
    EXPECT_EQ(rel[0].order, System::PRIORITY_AFTER) << w.name;
    EXPECT_EQ(rel[0].associate, System::ModuleRegistrator::Find(w.after)) << w.name;
    EXPECT_EQ(rel[0].events, w.relationEvents) << w.name;
  }
}

void ExpectModuleRelations(std::span<const RelationWant> wants) {
  for (const RelationWant& w : wants) {
    System::Module* m = System::ModuleRegistrator::Find(w.module);
    ASSERT_NE(m, nullptr) << w.module;
    int count = 0;
    const System::RelativePriority* rel = m->GetPriority(count);
    int listed = 0;
    // Counts the wants that name this module, comparing text and not pointers. With three rows of
    // which two name "A", listed is 2 for "A". Equal counts, together with each row being found
    // below, rule out extra relations as long as no row is repeated.
    for (const RelationWant& o : wants) listed += std::string(o.module) == w.module;
    EXPECT_EQ(count, listed) << w.module;
    bool found = false;
    for (int i = 0; i < count; ++i) {
      found = found || (rel[i].order == w.order && rel[i].associate == System::ModuleRegistrator::Find(w.associate) &&
                        rel[i].events == w.events);
    }
    EXPECT_TRUE(found) << w.module << (w.order == System::PRIORITY_AFTER ? " after " : " before ") << w.associate;
  }
}

}  // namespace TestSupport

// What the fitness layer's own services (zJORVRegisterServices) hold, given
// back by a test that registered them: every slot and hook they take, so the
// next test starts without them.
//
//   zJORVRegisterServices();     // in the set-up
//   TestSupport::ReleaseFitnessServices();   // in the tear-down
#pragma once

namespace TestSupport {

void ReleaseFitnessServices();

}  // namespace TestSupport

/*
 * Exercises small callbacks that pair an object pointer with an invoker made for one particular
 * member or free function. The target is given as a template argument at bind time, calls go
 * through operator(), and comparison looks at the stored pair. The cases cover arguments and
 * return values, equality, and null delegates, which may be called without effect.
 */
#include "Engine/Util/Delegate.h"

#include <gtest/gtest.h>

namespace {

enum TaskState { Running = 1, Success = 3 };

struct Listener {
  int calls = 0;
  unsigned lastEvent = 0;
  void* lastSender = nullptr;
  TaskState lastState = Running;

  void OnPing() { ++calls; }
  void OnZone(unsigned event, void* sender) {
    ++calls;
    lastEvent = event;
    lastSender = sender;
  }
  // True just for a non-null pointer to 7, so a test can see that the last argument and the return
  // value both pass through the delegate.
  bool OnEvent(void* from, unsigned event, int* params) {
    ++calls;
    lastEvent = event;
    lastSender = from;
    return params && *params == 7;
  }
  int Count() const { return calls; }
};

int gFree = 0;
void FreePing() { ++gFree; }

using PingCB = Util::DelegateFastP0<void>;
using ZoneCB = Util::DelegateFastP2<void, unsigned, void*>;
using EventCB = Util::DelegateFastP3<bool, void*, unsigned, int*>;

TEST(Delegate, BoundMembersAreCalledWithTheirArguments) {
  Listener a;
  PingCB ping = PingCB::Bind<Listener, &Listener::OnPing>(&a);
  ping();
  ping();
  EXPECT_EQ(a.calls, 2);

  int sender = 0;
  ZoneCB zone = ZoneCB::Bind<Listener, &Listener::OnZone>(&a);
  zone(0x1234u, &sender);
  EXPECT_EQ(a.lastEvent, 0x1234u);
  EXPECT_EQ(a.lastSender, &sender);

  int p = 7;
  EventCB ev = EventCB::Bind<Listener, &Listener::OnEvent>(&a);
  EXPECT_TRUE(ev(&sender, 5u, &p));
  EXPECT_FALSE(ev(&sender, 5u, nullptr));

  Util::DelegateFastP0<int> count = Util::DelegateFastP0<int>::BindConst<Listener, &Listener::Count>(&a);
  // a.calls is 5 by now: two pings, one zone call and two events. Count adds nothing itself.
  EXPECT_EQ(count(), a.calls);

  gFree = 0;
  PingCB free = PingCB::BindFunction<&FreePing>();
  free();
  EXPECT_EQ(gFree, 1);
}

TEST(Delegate, EqualWhenObjectAndInvokerMatch) {
  Listener a, b;
  ZoneCB a1 = ZoneCB::Bind<Listener, &Listener::OnZone>(&a);
  ZoneCB a2 = ZoneCB::Bind<Listener, &Listener::OnZone>(&a);
  ZoneCB b1 = ZoneCB::Bind<Listener, &Listener::OnZone>(&b);
  EXPECT_TRUE(a1 == a2);
  EXPECT_FALSE(a1 == b1);
  EXPECT_TRUE(a1 != b1);

  PingCB ping = PingCB::Bind<Listener, &Listener::OnPing>(&a);
  // Rebuilt from its two parts, the object and the invoker, which is enough to make it equal.
  PingCB other = PingCB::Make(&a, ping.invoker);
  EXPECT_EQ(ping, other);
}

TEST(Delegate, NullDelegatesAreFalseAndCallNothing) {
  ZoneCB none;
  EXPECT_TRUE(none.IsNull());
  EXPECT_FALSE(static_cast<bool>(none));
  none(1u, nullptr);  // ignored

  EventCB noEvent;
  // With a return type, the ignored call still has to yield a value, and it is false.
  EXPECT_FALSE(noEvent(nullptr, 1u, nullptr));

  Listener a;
  ZoneCB zone = ZoneCB::Bind<Listener, &Listener::OnZone>(&a);
  EXPECT_TRUE(zone);
  EXPECT_NE(zone, none);
  zone.Clear();
  EXPECT_EQ(zone, none);
  zone(2u, nullptr);
  EXPECT_EQ(a.calls, 0);
}

}  // namespace

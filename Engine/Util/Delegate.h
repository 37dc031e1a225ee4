// Bound member-function callbacks: an object pointer and an invoker that calls
// one member function of it. Two delegates are equal when they hold the same
// object and the same invoker, so an observer list can find and remove one.
//
//   using StateCB = Util::DelegateFastP2<void, zSchedulerTask*, eTaskState>;
//   StateCB cb = StateCB::Bind<Interp, &Interp::OnState>(this);
//   if (cb) cb(task, state);
//   cb.Clear();    // null again
//
// Calling a null delegate does nothing and answers a value-initialised result.
#pragma once

#include "Engine/Util/DebugReport.h"

#include <type_traits>

namespace Util {

// The common part of every delegate; Derived is the named form it returns.
template <class Derived, class R, class... Args>
class DelegateFast {
 public:
  typedef R (*Invoker)(void* obj, Args... args);

  // A member function of object.
  template <class C, R (C::*Method)(Args...)>
  static Derived Bind(C* object) {
    return Make(static_cast<void*>(object), &InvokeMember<C, Method>);
  }
  // A const member function of object.
  template <class C, R (C::*Method)(Args...) const>
  static Derived BindConst(const C* object) {
    return Make(const_cast<void*>(static_cast<const void*>(object)), &InvokeConstMember<C, Method>);
  }
  // A free function; no object.
  template <R (*Function)(Args...)>
  static Derived BindFunction() {
    return Make(nullptr, &InvokeFunction<Function>);
  }
  // An object and an invoker of the caller's own.
  static Derived Make(void* object, Invoker invoke) {
    Derived d;
    d.obj = object;
    d.invoker = invoke;
    return d;
  }

  R operator()(Args... args) const {
    if (!invoker) {
      DebugReport("Delegate: call through a null delegate ignored\n");
      if constexpr (std::is_void_v<R>) return;
      else return R();
    }
    return invoker(obj, static_cast<Args>(args)...);
  }

  bool IsNull() const { return invoker == nullptr; }
  explicit operator bool() const { return invoker != nullptr; }
  void Clear() {
    obj = nullptr;
    invoker = nullptr;
  }

  bool operator==(const DelegateFast& other) const { return obj == other.obj && invoker == other.invoker; }
  bool operator!=(const DelegateFast& other) const { return !(*this == other); }

  void* obj = nullptr;
  Invoker invoker = nullptr;

 private:
  template <class C, R (C::*Method)(Args...)>
  static R InvokeMember(void* o, Args... args) {
    return (static_cast<C*>(o)->*Method)(static_cast<Args>(args)...);
  }
  template <class C, R (C::*Method)(Args...) const>
  static R InvokeConstMember(void* o, Args... args) {
    return (static_cast<const C*>(o)->*Method)(static_cast<Args>(args)...);
  }
  template <R (*Function)(Args...)>
  static R InvokeFunction(void*, Args... args) {
    return Function(static_cast<Args>(args)...);
  }
};

template <class R>
class DelegateFastP0 : public DelegateFast<DelegateFastP0<R>, R> {};

template <class R, class A1>
class DelegateFastP1 : public DelegateFast<DelegateFastP1<R, A1>, R, A1> {};

template <class R, class A1, class A2>
class DelegateFastP2 : public DelegateFast<DelegateFastP2<R, A1, A2>, R, A1, A2> {};

template <class R, class A1, class A2, class A3>
class DelegateFastP3 : public DelegateFast<DelegateFastP3<R, A1, A2, A3>, R, A1, A2, A3> {};

template <class R, class A1, class A2, class A3, class A4>
class DelegateFastP4 : public DelegateFast<DelegateFastP4<R, A1, A2, A3, A4>, R, A1, A2, A3, A4> {};

}  // namespace Util

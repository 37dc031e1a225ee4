/*
 * Turns a movie's text commands and external-interface calls into C++ function calls. A call name
 * is split into a category word and a method name. The word is looked up in a sorted table, and
 * the method in that category's own list. Commands and calls have separate tables, both filled
 * with the game's categories on the first dispatch. The movie entity's two owner operations at the
 * end feed them. The Call accessors check index and type, so a handler may read arguments the
 * movie did not send.
 */
#include "Game/UI/zScaleformCalls.h"

#include "Engine/Scaleform/ViewNode.h"
#include "Game/App/zCheat.h"
#include "Game/App/zServiceSlot.h"
#include "Game/UI/zScaleform.h"
#include "Platform/GFx/GFxPlayer.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zScaleformCalls {

// --- Arguments and answers ---------------------------------------------------------------------

bool Call::IsNumber(unsigned i) const { return args && i < count && args[i].IsNumber(); }
bool Call::IsString(unsigned i) const { return args && i < count && args[i].IsString(); }
bool Call::IsBool(unsigned i) const { return args && i < count && args[i].IsBool(); }

// NaN and infinity read as 0 too, so the integer conversions below start from a finite number.
double Call::Number(unsigned i) const {
  if (!IsNumber(i)) return 0.0;
  const double n = args[i].GetNumber();
  return std::isfinite(n) ? n : 0.0;
}

s32 Call::Int(unsigned i) const {
  // Converting an out-of-range double to an integer is undefined in C++, so the limits are tested
  // first: 3e9 gives 2147483647.
  const double n = std::trunc(Number(i));
  if (n >= 2147483647.0) return 2147483647;
  if (n <= -2147483648.0) return -2147483647 - 1;
  return static_cast<s32>(n);
}

u32 Call::UInt(unsigned i) const {
  const double n = std::trunc(Number(i));
  // Negative numbers pass through s32 to keep their two's-complement bits: -1 gives 0xFFFFFFFF,
  // and -3e9 is first raised to -2147483648, giving 0x80000000.
  if (n <= 0.0) return static_cast<u32>(static_cast<s32>(n < -2147483648.0 ? -2147483648.0 : n));
  return n >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(n);
}

bool Call::Bool(unsigned i) const { return IsBool(i) && args[i].GetBool(); }

const char* Call::String(unsigned i) const {
  const char* s = IsString(i) ? args[i].GetString() : nullptr;
  return s ? s : "";
}

// Parsing ends at the first character that is no hexadecimal digit; a value beyond 64 bits gives
// the largest u64.
u64 Call::Uid(unsigned i) const { return std::strtoull(String(i), nullptr, 16); }

void Call::SetNumber(double n) const {
  if (result) result->SetNumber(n);
}
void Call::SetBool(bool b) const {
  if (result) result->SetBoolean(b);
}
void Call::SetString(const char* text) const {
  if (result) result->SetString(text ? text : "");
}
void Call::SetMovieString(const char* text) const {
  if (!result) return;
  if (view && view->pMovieUpd)
    view->pMovieUpd->CreateString(result, text ? text : "");
  else
    result->SetString(text ? text : "");
}

// --- Tables -------------------------------------------------------------------------------------

template <class Fn>
bool Table<Fn>::Add(u32 word, const Method<Fn>* methods, unsigned n) {
  int at = 0;
  while (at < count && categories[at].word < word) ++at;
  if (at < count && categories[at].word == word) {
    categories[at].methods = methods, categories[at].count = n;
    return true;
  }
  if (count == kMaxCategories) {
    OSReport("Movie calls: no room for the category %08x; its calls do nothing\n", word);
    return false;
  }
  // Entries move up from the top so none is overwritten: with A, C stored, adding B moves C to
  // index 2 and puts B at 1.
  for (int k = count; k > at; --k) categories[k] = categories[k - 1];
  categories[at] = {word, methods, n};
  ++count;
  return true;
}

template <class Fn>
void Table<Fn>::Remove(u32 word) {
  for (int k = 0; k < count; ++k)
    if (categories[k].word == word) {
      for (int j = k + 1; j < count; ++j) categories[j - 1] = categories[j];
      --count;
      return;
    }
}

template <class Fn>
const typename Table<Fn>::Category* Table<Fn>::FindCategory(u32 word) const {
  // Relies on the ascending order kept by Add and Remove. An empty table starts with hi = -1 and
  // skips the loop.
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (categories[mid].word == word) return &categories[mid];
    if (categories[mid].word < word)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

template <class Fn>
unsigned Table<Fn>::MethodCount(u32 word) const {
  const Category* c = FindCategory(word);
  return c ? c->count : 0;
}

template <class Fn>
Fn Table<Fn>::Find(const char* name) const {
  // The length test must precede Pack, which reads four characters, and name + 5, which skips the
  // separator.
  if (!name || std::strlen(name) < 5) return nullptr;
  const Category* c = FindCategory(Pack(name));
  if (!c) return nullptr;
  const char* method = name + 5;
  for (unsigned k = 0; k < c->count; ++k)
    if (std::strcmp(c->methods[k].name, method) == 0) return c->methods[k].fn;
  return nullptr;
}

// The member bodies are in this source file, so other sources can link against just these two
// instantiations.
template class Table<CommandFn>;
template class Table<CallFn>;

Table<CommandFn>& Commands() {
  // A function-local static is built on first use, so a layer may add categories during static
  // initialisation.
  static Table<CommandFn> table;
  return table;
}

Table<CallFn>& Calls() {
  static Table<CallFn> table;
  return table;
}

void RegisterGameCategories() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterCommandCategories();
  RegisterCallCategories();
}

void RunCommand(zScaleform* self, const char* name, const char* arg) {
  // The registration replaces any chain added earlier under one of the game's own category words.
  RegisterGameCategories();
  if (CommandFn fn = Commands().Find(name)) fn(self, arg ? arg : "");
}

void RunCall(Call& call, const char* name) {
  RegisterGameCategories();
  // The cheats answer their category's calls themselves.
  if (name && std::strlen(name) >= 5 && Pack(name) == Pack("CHTS")) {
    // This branch comes before the lookup, so a "CHTS" entry in the Calls table would not be
    // reached from here.
    zCheatExternalInterface(call.args, call.count, call.result, name + 5);
    return;
  }
  if (CallFn fn = Calls().Find(name)) fn(call);
}

}  // namespace zScaleformCalls

// --- Owners outside the movie entity -----------------------------------------------------------

namespace {
zServiceSlot<zScaleformFitnessHooks> gFitness;
}  // namespace

zScaleformFitnessHooks& zScaleformFitness() { return gFitness.Get(); }
void zScaleformFitnessRegister(zScaleformFitnessHooks* hooks) { gFitness.Set(hooks, "ScaleformFitness"); }

// --- The movie entity's owner operations --------------------------------------------------------

void zScaleform::SendEvent(void*, const char* eventName, const char* params) {
  zScaleformCalls::RunCommand(this, eventName, params);
}

void zScaleform::ExternalInterface(GFxValue* result, void* view, const char* name, const GFxValue* args,
                                   unsigned int count) {
  // The Call lives on this stack frame; a handler must not keep its address for a later answer.
  zScaleformCalls::Call call{this, result, static_cast<Scaleform::ViewNode*>(view), args, count};
  zScaleformCalls::RunCall(call, name);
}

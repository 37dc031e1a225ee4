// The movie-call dispatch shared by a movie's commands (fscommand, reaching
// zScaleform::SendEvent) and its external-interface calls (reaching
// zScaleform::ExternalInterface). A call name is a four-letter category, one
// separator character that is never examined, and the method name:
//
//   "MENU:Stop"  "MENU_Stop"  "MENU.Stop"       // the same call
//
// The category's four characters pack big-endian into one word
// ('MENU' = 0x4D454E55). Each dispatcher keeps its categories sorted by word
// and finds one by a binary search (the compare tree), then compares the
// method name with the category's names in their fixed order; the first
// equal name runs. A name shorter than 5 characters, an unknown category and
// an unknown method do nothing. The categories of the fitness layer ("KWOB",
// "STAT", "CHAL", "DATE") are registered by it at start-up:
//
//   static const zScaleformCalls::Method<zScaleformCalls::CommandFn> kStat[] = {{"SetName", &SetName}, ...};
//   zScaleformCalls::Commands().Add(zScaleformCalls::Pack("STAT"), kStat, std::size(kStat));
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

class zScaleform;
class GFxValue;
struct xBase;
namespace Scaleform {
class ViewNode;
}
namespace TRC {
class TRCPadManager;
}
namespace Vuva {
class EventAny;
}

namespace zScaleformCalls {

// The category word of a name's first four characters, each taken as a
// signed byte and sign-extended before it is combined.
constexpr u32 Pack(const char* name) {
  u32 word = 0;
  for (int i = 0; i < 4; ++i) word = (word << 8) | static_cast<u32>(static_cast<s32>(static_cast<signed char>(name[i])));
  return word;
}

// A command: the movie that sent it and its one argument text ("" for none).
using CommandFn = void (*)(zScaleform* self, const char* arg);

// An external-interface call. Arguments that are missing, or of another
// type than the one read, read as 0, false or "" (never past the array).
struct Call {
  zScaleform* self = nullptr;
  GFxValue* result = nullptr;
  Scaleform::ViewNode* view = nullptr;
  const GFxValue* args = nullptr;
  unsigned count = 0;

  bool IsNumber(unsigned i) const;
  bool IsString(unsigned i) const;
  bool IsBool(unsigned i) const;
  double Number(unsigned i) const;
  // The number truncated toward zero.
  s32 Int(unsigned i) const;
  u32 UInt(unsigned i) const;
  bool Bool(unsigned i) const;
  const char* String(unsigned i) const;
  // A hexadecimal uid text ("0x" accepted); 0 for anything else.
  u64 Uid(unsigned i) const;

  void SetNumber(double n) const;
  void SetBool(bool b) const;
  // Text the movie copies at once.
  void SetString(const char* text) const;
  // A string made by the calling movie's view from a local buffer.
  void SetMovieString(const char* text) const;
};
using CallFn = void (*)(Call& call);

template <class Fn>
struct Method {
  const char* name;
  Fn fn;
};

template <class Fn>
class Table {
 public:
  static constexpr int kMaxCategories = 40;

  // Adds a category, or replaces the chain of one already there; the chain
  // must outlive the table. False (with a report) when the table is full.
  bool Add(u32 word, const Method<Fn>* methods, unsigned count);
  void Remove(u32 word);
  bool Has(u32 word) const { return FindCategory(word) != nullptr; }
  // The handler of a full call name; null when nothing matches.
  Fn Find(const char* name) const;
  int CategoryCount() const { return count; }
  // The number of method names of a category (0 when it is not there).
  unsigned MethodCount(u32 word) const;

 private:
  struct Category {
    u32 word;
    const Method<Fn>* methods;
    unsigned count;
  };
  const Category* FindCategory(u32 word) const;

  Category categories[kMaxCategories] = {};
  int count = 0;
};

// A reply of values for a movie array (records flat: record k holds
// elements k*w to k*w+w-1). Elements not filled stay undefined. uid and
// formatted texts go into the temporary string slots, which live as long as
// the scene's memory, so the queued reply can still read them.
class Reply {
 public:
  explicit Reply(unsigned n);
  ~Reply();
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  unsigned Size() const { return count; }
  GFxValue& operator[](unsigned i);
  const GFxValue* Values() const { return values; }
  // Text that outlives the reply (an asset's, a module's).
  void Text(unsigned i, const char* text);
  void Uid(unsigned i, u64 uid);  // "%#llx"
  void Format(unsigned i, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The next temporary string slot (null when none can be had).
  char* Slot();
  // The array into the owner's arrayPath (null: none), then its function
  // (null: none).
  void Send(zScaleform* owner, const char* arrayPath, const char* function) const;

 private:
  unsigned count;
  GFxValue* values;
  int nextSlot = 0;
};

// Calls of a movie function with no argument, a number or a text.
void InvokeMovie(zScaleform* owner, const char* function);
void InvokeMovie(zScaleform* owner, const char* function, double number);
void InvokeMovie(zScaleform* owner, const char* function, const char* text);

// The ports of a movie's pad mask (bit 0x80: the UI manager's active pads).
u32 PadMask(const zScaleform* self);
// Rumble switched on or off on a port; when on, the movie's emitter rumbles
// there as feedback if the port is in its pad mask (and, for a command,
// the port's pad is active in the game's controller table, xTRC).
void RumbleFeedback(zScaleform* self, int port, bool on, bool needActivePad);

// Command helpers: "true" is the only true text; the scene's movie of a
// name; the system message box is on screen; an event to the movie's
// dispatcher asset; the console-requirement pad manager (null without the
// module); entry player of a one-entry table of the globals (null for any
// player but 0).
bool IsTrue(const char* arg);
zScaleform* FindMovie(const char* name);
bool MessageBoxVisible();
void SendToDispatcher(zScaleform* self, u32 event, Vuva::EventAny* param);
TRC::TRCPadManager* PadManager();
int* PlayerPortEntry(int* table, int player);
// Two letters, an underscore, two letters ("EN_US").
bool IsLocaleCode(const char* code);

// The commands that two categories share.
void SetSubtitlesEnabled(zScaleform* self, const char* arg);
void SetSubtitlesVisible(zScaleform* self, const char* arg);

// The network check shared by the commands and the external-interface call
// "CheckWiiConnect24": true when the console can use its message service;
// otherwise the reason is shown to the player (in the leaderboard or
// challenge-result movie when one plays, else in a system message box).
bool CheckWiiConnect(bool bWC24);

// The dispatchers: commands and external-interface calls.
Table<CommandFn>& Commands();
Table<CallFn>& Calls();

// The categories of the game's own layers, registered into both tables
// (idempotent; the movie entity does it on its first call too).
void RegisterGameCategories();
void RegisterCommandCategories();
void RegisterCallCategories();

// A command or call by its full name, as the movie entity's owner operations
// run them.
void RunCommand(zScaleform* self, const char* name, const char* arg);
void RunCall(Call& call, const char* name);

}  // namespace zScaleformCalls

// What the movie calls need of the fitness layer: the programme manager's
// CanQuit, PlayerQuit and input needs, and the saved sessions. The bodies
// are what a game without it answers; the fitness layer registers its own.
class zScaleformFitnessHooks {
 public:
  virtual ~zScaleformFitnessHooks() = default;
  virtual bool CanQuit() { return true; }
  virtual void PlayerQuit() {}
  virtual bool NeedsNunchuck() { return false; }
  virtual int NeedsTwoInputs() { return 0; }
  // The first saved session of the studio (null: the custom session's) with
  // that name and at least one exercise: its uid as "%#llx" into out.
  virtual bool DuplicateSession(const char* /*name*/, const char* /*studio*/, char* /*out*/, int /*size*/) {
    return false;
  }
};
zScaleformFitnessHooks& zScaleformFitness();
// One holder (the fitness layer): while another object holds it, the
// registration is reported and refused. Null puts the defaults back (the
// tests' reset).
void zScaleformFitnessRegister(zScaleformFitnessHooks* hooks);

// Host side of the Flash kit: what the kit was asked, the calls a movie
// makes to the host, the contents tests give a movie, and the movie-call
// script.
//
//   Platform::GFx::Reset();
//   ... code loads and plays movies ...
//   for (const Platform::GFx::KitCall& c : Platform::GFx::KitCalls()) ... c.id, c.name ...
//   const Platform::GFx::ViewLog* log = Platform::GFx::FindViewLog("menu.gfx", 1);
//   for (const Platform::GFx::ViewCall& c : log->calls) ... c.id, c.path, c.values ...
//   Platform::GFx::SendCommand(view, "MENU:Start", "");     // the movie calls the host
//
// The movie-call script (the platform setting "movie-calls", or a test's
// text) is read when the program starts: a line it cannot read stops the
// program with status 7, naming the line. A script read from the setting
// with lines for a movie that no file of the disc names (as a movie's
// record holds its file's name) ends the run when the game makes its first
// view: the power button pressed, status 15. Format, one entry per line ('#'
// starts a comment, blank lines are ignored):
//
//   movie-calls 1                      the header: the first entry
//   movie <file> [play <n>]            the lines below are for this movie
//                                      file (its name as the kit opens it,
//                                      without folders), every play of it or
//                                      only its n-th (from 1)
//   after <n> command <cmd> [<args>]   during the view's n-th Advance the
//                                      movie sends the command (args "" when
//                                      not given) to the command handler
//   after <n> call <method> [<value>...] [expect <value>]
//                                      ... makes the external-interface call;
//                                      the answer is logged and, with expect,
//                                      checked: a different answer is
//                                      reported and counted (CheckFailures)
//   after <n> call <method> [<value>...] [expect <value>] into <variable>
//                                      ... and the movie keeps the answer in
//                                      the variable of "_root" (its fields
//                                      and shapes show it)
//   after <n> repeat <method> [<value>...] until <value>
//                                      ... makes the call at every Advance
//                                      from the n-th until it answers the value
//   after <n> get <path>               ... reads the movie variable at the path
//                                      (what the game set in the movie)
//   after <n> finish                   ... the movie finishes
//   after <n> power                    ... the console's power button is pressed
//
// Every answer of a call, the answer a repeated call waited for and every
// variable read are written to the console's report. n counts from 1. Values: numbers (123, -1.5), "text" in double quotes (\"
// and \\ inside), true, false, null, undefined. Lines of one Advance run in
// file order.
#pragma once

#include "Platform/GFx/GFxPlayer.h"
#include "Platform/Host/HostMemory.h"
#include "Platform/Types.h"

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::GFx {

// A kit value as the host keeps it: references become their kind alone.
struct Value {
  enum Kind : u8 { Undefined, Null, Bool, Number, String, Object, Array, DisplayObject };
  Kind kind = Undefined;
  bool b = false;
  double number = 0.0;
  std::string text;

  static Value Of(const GFxValue& v);
  bool operator==(const Value& o) const;
  std::string ToString() const;  // "undefined", "true", "1.5", "\"text\"", "[object]"
};

// --- The kit's log ------------------------------------------------------------

enum class KitCallId : u8 {
  SystemInit,             // a: the root heap's granularity; b: its heap id
  SystemDestroy,
  GetMovieInfo,           // name: file; ok; a: load flags; b: frame count
  CreateMovie,            // name: file; ok; a: load flags; b: fonts defined
  CreateInstance,         // name: file; a: the play (from 1); b: the heap's granularity
  ReleaseView,            // name: file; a: the play
  ReleaseMovieDef,        // name: file
  CreateImage,            // name: the image's file name; ok: an image was made; a, b: its size
  CreateRenderer,
  SetDependentVideoMode,  // a, b: frame-buffer width and embedded frame-buffer height
  CreateTexture,
  InitTextureFromTexObj,  // ok: a colour object given; a, b: its size; flag: an alpha object given
  BeginDisplay,           // a, b: viewport width and height; name: the movie file (empty for host text)
  EndDisplay,
  FontCacheInitTextures,  // a: textures; b: bytes of the glyph textures
  AddFontsFrom,           // name: the movie file; a: fonts added
  DrawText,               // name: the text; text: font (as mapped), size, colour, rectangle, alignments
  DrawTexturedQuads,      // a: quads drawn (text, with the host's glyphs)
  DrawFilledRects,        // a: rectangles drawn; b: their colour (ARGB)
};

struct KitCall {
  KitCallId id{};
  std::string name;
  std::string text;
  bool ok = true;
  bool flag = false;
  s64 a = 0, b = 0;
};

std::vector<KitCall> KitCalls();
void ClearKitCalls();

// --- Views' logs ----------------------------------------------------------------

enum class ViewCallId : u8 {
  // Calls into the movie.
  SetViewport,           // viewport
  SetVisible,            // flag
  SetBackgroundAlpha,    // number
  SetViewScaleMode,      // count
  SetViewAlignment,      // count
  SetMouseCursorCount,   // count
  SetControllerCount,    // count
  SetFSCommandHandler,   // flag: one given
  SetExternalInterface,  // flag: one given
  HandleEvent,           // event
  Advance,               // number: dt; count: catch-up frames; frame: the frame after
  Display,
  IsAvailable,           // path; ok: the answer
  GetVariable,           // path; ok; values: the value read
  SetVariable,           // path; ok; values: the value; count: the set type
  SetVariableArray,      // path; ok; values; frame: the first index
  Invoke,                // path; ok: a function ran; values: the arguments; result
  CreateString,          // values: the text
  SetExternalInterfaceRetVal,  // values: the answer
  ForceCollectGarbage,   // count: objects freed
  // Calls on the movie's objects (path: the object's path and member).
  SetMember,             // values: the value
  GetMember,             // ok; values: the value read
  InvokeMember,          // ok; values: the arguments; result
  SetDisplayInfo,        // info
  GetDisplayInfo,        // ok
  SetColorTransform,     // cxform
  GotoAndPlay,           // frame, or text: the label
  GotoAndStop,           // frame, or text: the label
  SetText,               // text; flag: as HTML
  // Calls the movie makes (from a test or the script).
  Command,               // path: the command; text: its arguments; ok: a handler took it
  ExternalCall,          // path: the method; values: the arguments; ok: a handler took it; result: the answer
  CheckFailed,           // path: the method; result: the answer; text: what the script expected
  Finished,              // frame: the frame it stopped at
  PowerButton,
};

struct EventRecord {
  GFxEvent::EventType type = GFxEvent::None;
  unsigned keyCode = 0;
  unsigned index = 0;  // keyboard or mouse index
  unsigned button = 0;
  float x = 0, y = 0, wheel = 0;
};

struct ViewCall {
  ViewCallId id{};
  std::string path;
  std::string text;
  HostVector<Value> values;
  Value result;
  bool ok = true;
  bool flag = false;
  double number = 0.0;
  unsigned count = 0;
  int frame = 0;
  GViewport viewport;
  EventRecord event;
  GFxValue::DisplayInfo info;
  float cxform[4][2] = {};
};

struct ViewLog {
  int id = 0;            // creation order from 1 since the reset
  std::string file;      // the movie file, as opened
  int play = 0;          // the n-th view of this file
  bool released = false;
  // The latest calls, oldest first, in the host's memory (Host/HostMemory.h).
  std::deque<ViewCall, HostAllocator<ViewCall>> calls;
};

// A view's log, by view or by file and play; null when there is none.
const ViewLog* FindViewLog(const GFxMovieView* view);
const ViewLog* FindViewLog(const std::string& file, int play);
std::vector<const ViewLog*> ViewLogs();

// --- Calls from a movie ---------------------------------------------------------

// The movie sends a command to its command handler (none: logged as not
// taken); false when it has none.
bool SendCommand(GFxMovieView* view, const char* command, const char* args);
// The movie makes an external-interface call; the handler's answer
// (undefined without a handler or without an answer).
Value CallExternalInterface(GFxMovieView* view, const char* method, const std::vector<GFxValue>& args = {});

// --- What a movie holds ---------------------------------------------------------

// A number as the kit's movies write it (a text field showing it, String()):
// 15 significant digits, exponents from 1e15 and below 1e-4 ("1e+15",
// "1e-05"), "NaN", "Infinity", "-Infinity"; -0 reads "0".
std::string NumberText(double number);
// A number cut down (towards minus infinity) to the digits after the point
// (0 to 9), as a text field bound to "NAME:N" shows it; NaN and the
// infinities as they are.
double CutDigits(double number, int digits);


// A function of the movie: the handler answers whether it ran and sets the
// result. Defined at the path, objects made on the way.
using FunctionHandler = std::function<bool(const GFxValue* args, unsigned numArgs, GFxValue* result)>;
bool DefineFunction(GFxMovieView* view, const char* path, FunctionHandler handler);

enum class DisplayObjectKind : u8 { MovieClip, TextField, Other };
struct DisplayObjectDesc {
  DisplayObjectKind kind = DisplayObjectKind::MovieClip;
  int totalFrames = 1;
  float width = 100.0f, height = 100.0f;
  const char* text = nullptr;  // a text field's text, passed through the translator
  float fontSize = 12.0f;
};
// A display object at the path (its parent must be a display object); false
// when the parent is missing or the path is taken.
bool AddDisplayObject(GFxMovieView* view, const char* path, const DisplayObjectDesc& desc);

// --- The movie-call script ------------------------------------------------------

// Reads a script; false (with "line N: why" in error) leaves the loaded one.
bool LoadScript(std::string_view text, std::string* error);
// Reads the script the platform setting names, once; a bad one stops the
// program with status 7. Called when the program starts.
void LoadScriptFromSetting();
// Checks of "expect" that failed since the reset.
int CheckFailures();

// Empty logs, no script (the setting's is read again), play counts from 0.
// Kit objects stay as they are.
void Reset();

}  // namespace Platform::GFx

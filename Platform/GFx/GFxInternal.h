// Inside the Flash kit stand-in: movie definitions' data, the views' variable
// trees and play state, and the logs.
#pragma once

#include "Platform/GFx/GFxHost.h"
#include "Platform/GFx/GFxPlayer.h"

#include <memory_resource>
#include <string>
#include <vector>

namespace Platform::GFx::Detail {

// What a definition read from its movie file (in the root heap).
struct DefData {
  explicit DefData(std::pmr::memory_resource* r)
      : file(r), fonts(r), images(r), shapes(r), functions(r), clips(r) {}
  struct Font {
    std::pmr::string name;
    bool bold, italic;
  };
  struct Image {
    std::pmr::string name;
    int width, height;
    GImageInfoBase* image;  // one reference; null when none was made
  };
  std::pmr::string file;  // the name the movie was opened with
  GFxMovieInfo info;
  std::pmr::vector<Font> fonts;
  std::pmr::vector<Image> images;
  // What the movie draws, in order: filled rectangles and text fields.
  struct Shape {
    bool text;
    GRectF rect;  // stage pixels
    GColor colour;
    float fontSize;
    std::pmr::string variable;  // of "_root": the rectangle's switch, the field's text
    std::pmr::string initial;   // the field's text while the variable holds none
    std::pmr::string when;      // the field's switch, read as a rectangle's variable
  };
  std::pmr::vector<Shape> shapes;
  // Functions that store their arguments in variables of "_root".
  struct Function {
    std::pmr::string path;
    std::pmr::vector<std::pmr::string> params;
  };
  std::pmr::vector<Function> functions;
  // Movie clips the movie places below "_root", parents first.
  struct Clip {
    std::pmr::string path;
    float x, y;
    bool hidden;
  };
  std::pmr::vector<Clip> clips;
};

enum class NodeKind : u8 { String, Object, Array, DisplayObject, Function };

struct Tree;

struct Member {
  std::pmr::string name;
  GFxValue value;  // strings stored as movie-owned ones
};

// One object of a movie's variable tree, in the view's heap. Counted by the
// values that refer to it (members of other nodes and the host's values).
struct Node {
  Node(Tree* t, NodeKind k);
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  Tree* tree;
  Node* prev = nullptr;
  Node* next = nullptr;
  int refs = 0;
  NodeKind kind;
  bool marked = false;
  std::pmr::string text;              // a string; a text field's text
  std::pmr::vector<Member> members;   // objects and display objects
  std::pmr::vector<GFxValue> elements;  // arrays
  std::pmr::string name;              // a display object's instance name
  int function = -1;                  // a function: the host handler's index
  // Display objects.
  Node* parent = nullptr;             // not counted: the parent holds the child
  DisplayObjectKind objectKind = DisplayObjectKind::Other;
  GFxValue::DisplayInfo info;
  float cxform[4][2] = {{1, 0}, {1, 0}, {1, 0}, {1, 0}};
  int currentFrame = 1;
  int totalFrames = 1;
  bool playing = true;
  float width = 0, height = 0;
  float fontSize = 12.0f;
  bool html = false;
};

// A view's variable tree and play state, in the view's heap. The heap ends
// when the view is gone and no node is left.
struct Tree {
  Tree(GFxMovieView* v, GMemoryHeap* h, int logId, int play);

  GFxMovieView* view;  // null once the view is released
  GMemoryHeap* heap;
  int logId;
  int play;
  Node* first = nullptr;
  int liveNodes = 0;
  int freeing = 0;  // nested node destructions in progress
  Node* root = nullptr;
  // Play state.
  unsigned frameCount = 1;
  float fps = 0;
  double timeAcc = 0;
  unsigned advances = 0;
  bool finished = false;
  GViewport viewport;
  bool visible = true;
  float backgroundAlpha = 1.0f;
  unsigned scaleMode = 0;  // GFxMovie::ScaleModeType
  unsigned alignment = 0;  // GFxMovie::AlignType
  // The external-interface call in progress and its answer.
  bool inExternalCall = false;
  GFxValue retVal;
};

// Nodes.
Node* NewNode(Tree* tree, NodeKind kind);
// Drops a counted reference; the last frees the node.
void ReleaseNode(Node* node);
// A value as a tree keeps it: plain strings become movie-owned copies.
GFxValue StoredValue(Tree* tree, const GFxValue& v);
// The tree ends (its heap with it) when its view is gone and no node is left.
void EndTreeIfDone(Tree* tree);

// Members of an object, array or display object, the built-in properties of
// display objects included; false when the node has no such member.
bool GetMember(Node* node, std::string_view name, GFxValue* out);
bool SetMember(Node* node, std::string_view name, const GFxValue& v);
// Resolves a path from "_root". With create, missing objects on the way are
// made. parent receives the object holding the last name.
bool ResolveParent(Tree* tree, const char* path, bool create, Node** parent, std::string* last);
bool ResolvePath(Tree* tree, const char* path, GFxValue* out);
// Runs a function value; false when the value is none.
bool CallFunction(const GFxValue& function, const GFxValue* args, unsigned numArgs, GFxValue* result);
// The path of a node from "_root" (for the log).
std::string PathOf(const Node* node);
// Frees the unreachable nodes of a tree; how many.
int CollectGarbage(Tree* tree);

// The movie's frame step of Advance; true when it finished now.
bool AdvanceFrames(Tree* tree, float dt, unsigned catchUp);

// UTF-16 to UTF-8 (units up to a zero or the count).
std::string Utf8Of(const GFxWChar* text, UPInt count = ~UPInt(0));
std::u16string Utf16Of(std::string_view text);

// Logs.
void LogKit(KitCall call);
void LogView(const Tree* tree, ViewCall call);
// Opens a view's log; its id.
int OpenViewLog(const char* file, int play);
void CloseViewLog(int id);
// The next play number of a movie file (from 1).
int NextPlay(const char* file);
// The file name without folders.
std::string BaseName(const char* path);
// Host functions.
int AddFunction(FunctionHandler handler);
const FunctionHandler* GetFunction(int index);
// The script's lines of this view's Advance.
void RunScript(GFxMovieView* view);
// At the game's first view: ends the run when the script has lines for a
// movie the disc holds none of.
void CheckScriptMoviesOnDisc();
// The movie file of the movie being drawn (the renderer logs it).
extern const char* gDisplaySource;

}  // namespace Platform::GFx::Detail

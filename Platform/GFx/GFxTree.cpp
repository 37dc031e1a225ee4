// Movie values and the views' variable trees.
#include "Platform/BigEndian.h"
#include "Platform/GFx/GFxDrawText.h"
#include "Platform/GFx/GFxInternal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <strings.h>

namespace Platform::GFx::Detail {

namespace {

// True for a value that holds a counted reference to a node; plain numbers, booleans and host
// strings fail the test.
bool IsReference(const GFxValue& v) { return v.IsManagedValue() && v.GetNode(); }

// Matches built-in names without regard to case, so "_X" finds "_x". The lengths are compared
// first because strncasecmp looks at name.size() characters and would otherwise accept a mere
// prefix.
bool Named(std::string_view name, const char* builtin) {
  return name.size() == std::strlen(builtin) && strncasecmp(name.data(), builtin, name.size()) == 0;
}

// A whole number written in decimal, for array indices.
bool IndexOf(std::string_view name, unsigned* index) {
  // Nine digits at most keep the result under 1,000,000,000, so the multiplication below cannot
  // overflow a 32-bit unsigned.
  if (name.empty() || name.size() > 9) return false;
  unsigned v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  *index = v;
  return true;
}

// Linear search with exact case. The pointer leads into the member vector, so adding or erasing a
// member can invalidate it.
Member* FindMember(Node* node, std::string_view name) {
  for (Member& m : node->members)
    if (m.name == name) return &m;
  return nullptr;
}

}  // namespace

// The node's strings and vectors allocate from the tree's heap, so their memory belongs to the
// movie and not to the global heap.
Node::Node(Tree* t, NodeKind k)
    : tree(t), kind(k), text(t->heap), members(t->heap), elements(t->heap), name(t->heap) {}

Node::~Node() = default;

Tree::Tree(GFxMovieView* v, GMemoryHeap* h, int id, int p) : view(v), heap(h), logId(id), play(p) {}

// Builds the node in the tree's heap and links it at the head of the tree's node list, which the
// collector walks. The caller takes a reference through SetNode.
Node* NewNode(Tree* tree, NodeKind kind) {
  void* mem = tree->heap->Alloc(sizeof(Node), alignof(Node));
  Node* n = new (mem) Node(tree, kind);
  n->next = tree->first;
  if (tree->first) tree->first->prev = n;
  tree->first = n;
  ++tree->liveNodes;
  return n;
}

// The tree ends when its view is gone, no node is left and no release is still running. Values
// held by the host can therefore outlive the view. The heap pointer is copied first because the
// destructor ends the tree object that holds it.
void EndTreeIfDone(Tree* tree) {
  if (tree->view || tree->liveNodes > 0 || tree->freeing > 0) return;
  GMemoryHeap* heap = tree->heap;
  tree->retVal.SetUndefined();
  tree->~Tree();
  heap->Release();  // the tree's own memory goes with it
}

// Drops one reference and frees the node at zero. Destroying its members can release further nodes
// through this same function, to any depth.
void ReleaseNode(Node* node) {
  if (--node->refs > 0) return;
  Tree* tree = node->tree;
  // Keeps a nested release from ending the tree under this call. For the last object holding one
  // string, freeing goes 1, then 2 for the string and back to 1, so the inner EndTreeIfDone
  // returns; the outer one sees 0 and may end the tree.
  ++tree->freeing;
  // Unlinked before its destructor runs, so the list never shows a half-destroyed node.
  if (node->prev) node->prev->next = node->next;
  else tree->first = node->next;
  if (node->next) node->next->prev = node->prev;
  --tree->liveNodes;
  node->~Node();  // drops the node's references to others
  tree->heap->Free(node);
  --tree->freeing;
  EndTreeIfDone(tree);
}

// Turns a value into one the tree can keep. Host strings are only pointers, so their text is
// copied into a new String node, wide text as UTF-8 and a null pointer as an empty string. Managed
// values and plain ones such as numbers are returned as they are.
GFxValue StoredValue(Tree* tree, const GFxValue& v) {
  if (v.IsManagedValue()) return v;
  std::string text;
  if (v.IsString()) text = v.mValue.pString ? v.mValue.pString : "";
  else if (v.IsStringW()) text = Utf8Of(v.mValue.pStringW);
  else return v;
  Node* n = NewNode(tree, NodeKind::String);
  n->text.assign(text);
  GFxValue out;
  out.SetNode(n, GFxValue::VT_String);
  return out;
}

// --- Members -----------------------------------------------------------------------

bool GetMember(Node* node, std::string_view name, GFxValue* out) {
  // Arrays answer to "length" and to decimal indices below their size; other names fail.
  if (node->kind == NodeKind::Array) {
    unsigned i;
    // The comma expression assigns the result and then returns true; the built-in properties below
    // use the same form.
    if (Named(name, "length")) return *out = GFxValue(static_cast<double>(node->elements.size())), true;
    if (!IndexOf(name, &i) || i >= node->elements.size()) return false;
    *out = node->elements[i];
    return true;
  }
  // Built-in properties are tried before stored members. A name that matches none of them falls
  // through to the member list at the end.
  if (node->kind == NodeKind::DisplayObject) {
    const GFxValue::DisplayInfo& d = node->info;
    const bool text = node->objectKind == DisplayObjectKind::TextField;
    if (Named(name, "_x")) return *out = GFxValue(d.X), true;
    if (Named(name, "_y")) return *out = GFxValue(d.Y), true;
    if (Named(name, "_rotation")) return *out = GFxValue(d.Rotation), true;
    if (Named(name, "_xscale")) return *out = GFxValue(d.XScale), true;
    if (Named(name, "_yscale")) return *out = GFxValue(d.YScale), true;
    if (Named(name, "_alpha")) return *out = GFxValue(d.Alpha), true;
    if (Named(name, "_visible")) return *out = GFxValue(d.Visible), true;
    // Scales are percentages: a width of 200 at an XScale of 50 reads as 100.
    if (Named(name, "_width")) return *out = GFxValue(node->width * d.XScale / 100.0), true;
    if (Named(name, "_height")) return *out = GFxValue(node->height * d.YScale / 100.0), true;
    if (Named(name, "_currentframe")) return *out = GFxValue(static_cast<double>(node->currentFrame)), true;
    if (Named(name, "_totalframes")) return *out = GFxValue(static_cast<double>(node->totalFrames)), true;
    if (Named(name, "_name")) {
      *out = StoredValue(node->tree, GFxValue(node->name.c_str()));
      return true;
    }
    if (Named(name, "_parent")) {
      if (!node->parent) return false;
      out->SetNode(node->parent, GFxValue::VT_DisplayObject);
      return true;
    }
    // Text properties are matched with exact case, unlike the underscore names above. Each read
    // makes a new string node, so the result does not follow later changes to the field.
    if (text && (name == "text" || name == "htmlText")) {
      *out = StoredValue(node->tree, GFxValue(node->text.c_str()));
      return true;
    }
    if (text && (name == "textWidth" || name == "textHeight")) {
      const GSizeF size = GFxMeasureText(node->text.c_str(), node->fontSize, 0.0f);
      *out = GFxValue(static_cast<double>(name == "textWidth" ? size.Width : size.Height));
      return true;
    }
  }
  // String and Function nodes have no members to look up.
  if (node->kind != NodeKind::Object && node->kind != NodeKind::DisplayObject) return false;
  const Member* m = FindMember(node, name);
  if (!m) return false;
  *out = m->value;
  return true;
}

bool SetMember(Node* node, std::string_view name, const GFxValue& v) {
  Tree* tree = node->tree;
  if (node->kind == NodeKind::Array) {
    unsigned i;
    // "length" is no index, so it cannot be assigned here.
    if (!IndexOf(name, &i)) return false;
    // Writing past the end grows the array: index 5 in an array of 2 makes 6 elements, with
    // default values in the gap.
    if (i >= node->elements.size()) node->elements.resize(i + 1);
    node->elements[i] = StoredValue(tree, v);
    return true;
  }
  if (node->kind == NodeKind::DisplayObject) {
    GFxValue::DisplayInfo& d = node->info;
    const double n = v.IsNumber() ? v.GetNumber() : 0.0;
    // A value that is no number returns false and leaves the property as it was; the numeric
    // properties below follow the same rule.
    if (Named(name, "_x")) return v.IsNumber() && (d.X = n, true);
    if (Named(name, "_y")) return v.IsNumber() && (d.Y = n, true);
    if (Named(name, "_rotation")) return v.IsNumber() && (d.Rotation = n, true);
    if (Named(name, "_xscale")) return v.IsNumber() && (d.XScale = n, true);
    if (Named(name, "_yscale")) return v.IsNumber() && (d.YScale = n, true);
    if (Named(name, "_alpha")) return v.IsNumber() && (d.Alpha = n, true);
    if (Named(name, "_visible")) {
      // Takes a boolean as it is and a number as non-zero. Other types count as 0 and hide the
      // object.
      d.Visible = v.IsBool() ? v.GetBool() : n != 0.0;
      return true;
    }
    if (node->objectKind == DisplayObjectKind::TextField && (name == "text" || name == "htmlText")) {
      node->text.assign(v.GetString());
      // Both names write the same text; the name used last decides whether it is treated as HTML.
      node->html = name == "htmlText";
      return true;
    }
  }
  if (node->kind != NodeKind::Object && node->kind != NodeKind::DisplayObject) return false;
  // The copy is made before the old value is replaced, and it holds its own reference while the
  // member is assigned.
  GFxValue stored = StoredValue(tree, v);
  if (Member* m = FindMember(node, name)) {
    m->value = stored;
    return true;
  }
  node->members.push_back(Member{std::pmr::string(name, tree->heap), stored});
  return true;
}

// --- Paths ------------------------------------------------------------------------

bool ResolveParent(Tree* tree, const char* path, bool create, Node** parent, std::string* last) {
  // Walks to the object that holds the last segment and returns both, leaving the last lookup to
  // the caller. For "_root.a.b" the prefix is skipped, the walk enters "a", and the result is the
  // node of "a" with last set to "b".
  if (!path || !*path || !tree->root) return false;
  std::string_view rest(path);
  Node* at = tree->root;
  // Cuts the text before the next dot off the front of rest. Without a dot it takes everything and
  // leaves rest empty, which ends the loop below.
  auto take = [&rest]() {
    const size_t dot = rest.find('.');
    std::string_view seg = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    return seg;
  };
  std::string_view seg = take();
  if (seg == "_root" || seg == "_level0") {
    if (rest.empty()) return false;  // "_root" itself has no parent
    seg = take();
  }
  while (!rest.empty()) {
    // An empty segment in the middle, as in "a..b", makes the path invalid.
    if (seg.empty()) return false;
    GFxValue v;
    // The walk goes through objects, display objects and arrays, so "list.0.name" works; strings
    // and functions cannot hold a next segment.
    if (GetMember(at, seg, &v) && IsReference(v) && v.GetNode()->kind != NodeKind::String &&
        v.GetNode()->kind != NodeKind::Function) {
      at = v.GetNode();
    } else if (create && (at->kind == NodeKind::Object || at->kind == NodeKind::DisplayObject) && !FindMember(at, seg)) {
      // Objects are made only where the name has no member yet. An existing number or string in
      // the middle of the path is not replaced: the walk fails instead.
      Node* made = NewNode(tree, NodeKind::Object);
      GFxValue ref;
      ref.SetNode(made, GFxValue::VT_Object);
      SetMember(at, seg, ref);
      at = made;
    } else {
      return false;
    }
    seg = take();
  }
  if (seg.empty()) return false;
  *parent = at;
  last->assign(seg);
  return true;
}

bool ResolvePath(Tree* tree, const char* path, GFxValue* out) {
  // ResolveParent refuses a bare root name because the root has no parent, so it is answered here.
  if (path && (std::strcmp(path, "_root") == 0 || std::strcmp(path, "_level0") == 0) && tree->root) {
    out->SetNode(tree->root, GFxValue::VT_DisplayObject);
    return true;
  }
  Node* parent;
  std::string last;
  // Passing false for create keeps a lookup from adding objects to the tree.
  if (!ResolveParent(tree, path, false, &parent, &last)) return false;
  return GetMember(parent, last, out);
}

// A Function node carries only a key, and the handler is looked up at each call. When the value is
// no function or has no handler, result is left untouched. Otherwise it is written after the
// handler has returned, even if the handler reports failure.
bool CallFunction(const GFxValue& function, const GFxValue* args, unsigned numArgs, GFxValue* result) {
  if (!IsReference(function) || function.GetNode()->kind != NodeKind::Function) return false;
  const FunctionHandler* handler = GetFunction(function.GetNode()->function);
  if (!handler || !*handler) return false;
  GFxValue answer;
  const bool ran = (*handler)(args, numArgs, &answer);
  if (result) *result = answer;
  return ran;
}

std::string PathOf(const Node* node) {
  if (!node) return "";
  // A node without a parent is either the root or an object outside the display list, whose place
  // cannot be named.
  if (!node->parent) return node == node->tree->root ? "_root" : "<object>";
  return PathOf(node->parent) + "." + std::string(node->name);
}

// --- Garbage collection ----------------------------------------------------------------

namespace {
// Marks everything reachable from n inside its own tree. Testing the mark before descending is
// what ends the recursion on cycles.
void Mark(Node* n) {
  if (!n || n->marked) return;
  n->marked = true;
  for (Member& m : n->members)
    if (IsReference(m.value) && m.value.GetNode()->tree == n->tree) Mark(m.value.GetNode());
  for (GFxValue& e : n->elements)
    if (IsReference(e) && e.GetNode()->tree == n->tree) Mark(e.GetNode());
}
}  // namespace

// Reachable: from the root, and from every node the host holds (more
// references than the tree's own nodes give it). The rest can only be
// cycles: their members are cleared, which frees them.
int CollectGarbage(Tree* tree) {
  // Comparing these counts with refs shows which nodes the host holds. Two objects that refer only
  // to each other have refs 1 and inner 1 each, so both are garbage. If the host holds one, its
  // refs are 2 against 1; it is marked, and the other is marked through it.
  std::unordered_map<Node*, int> inner;  // references from the tree's own nodes
  for (Node* n = tree->first; n; n = n->next) {
    n->marked = false;
    for (Member& m : n->members)
      if (IsReference(m.value) && m.value.GetNode()->tree == tree) ++inner[m.value.GetNode()];
    for (GFxValue& e : n->elements)
      if (IsReference(e) && e.GetNode()->tree == tree) ++inner[e.GetNode()];
  }
  Mark(tree->root);
  for (Node* n = tree->first; n; n = n->next)
    if (n->refs > inner[n]) Mark(n);
  // Collected into a vector first, because releasing nodes changes the list being walked.
  std::vector<Node*> garbage;
  for (Node* n = tree->first; n; n = n->next)
    if (!n->marked) garbage.push_back(n);
  // Keeps the releases below from ending the tree while this function still uses it.
  ++tree->freeing;
  for (Node* n : garbage) ++n->refs;  // held while the members go
  // Clearing breaks the cycles. The extra reference keeps each garbage node alive meanwhile, so
  // the pointers in the vector stay valid until the next loop drops the last reference.
  for (Node* n : garbage) {
    n->members.clear();
    n->elements.clear();
  }
  for (Node* n : garbage) ReleaseNode(n);
  --tree->freeing;
  return static_cast<int>(garbage.size());
}

// --- Text ----------------------------------------------------------------------------

std::string Utf8Of(const GFxWChar* text, UPInt count) {
  std::string out;
  if (!text) return out;
  // Stops at count units or at the terminator, whichever comes first.
  for (UPInt i = 0; i < count && text[i]; ++i) {
    u32 c = text[i];
    // A surrogate pair becomes one code point: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600. The look ahead happens only after a non-zero unit, so it reads the terminator at
    // worst.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes: 0xE9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes: 0x20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Four bytes: 0x1F600 becomes F0 9F 98 80.
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf16Of(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const u8 b = static_cast<u8>(text[i]);
    // The lead byte tells how many continuation bytes follow; each adds six bits to the code point
    // below.
    const size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (i + extra >= text.size()) break;  // a character cut by the end
    u32 c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : extra == 1 ? b & 0x1F : b;
    for (size_t k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<u8>(text[i + k]) & 0x3F);
    i += extra + 1;
    if (c >= 0x10000) {
      // Code points past 16 bits are split into a surrogate pair: 0x1F600 leaves 0xF600, whose
      // upper bits give 0xD83D and whose low ten bits give 0xDE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace Platform::GFx::Detail

// --- GFxValue ------------------------------------------------------------------------------

using namespace Platform::GFx;
using namespace Platform::GFx::Detail;

namespace {

// Logs a call on a movie object; path is the object's path and member.
void LogObjectCall(const Node* node, ViewCall call, std::string_view member = {}) {
  // Nothing is logged without a node, or once the view is gone while the host still holds values
  // of its tree.
  if (!node || !node->tree->view) return;
  call.path = PathOf(node);
  if (!member.empty()) call.path += "." + std::string(member);
  LogView(node->tree, std::move(call));
}

// The value's node if it is a display object, else null; the display calls below use it as their
// type check.
Node* DisplayNode(const GFxValue& v) {
  Node* n = v.IsManagedValue() ? v.GetNode() : nullptr;
  return n && n->kind == NodeKind::DisplayObject ? n : nullptr;
}

// Shared by the four go-to calls. A non-null label selects the label form, in which the frame
// number is ignored.
bool GotoFrame(GFxValue& v, int frame, const char* label, bool play) {
  Node* n = DisplayNode(v);
  ViewCall c;
  c.id = play ? ViewCallId::GotoAndPlay : ViewCallId::GotoAndStop;
  c.frame = frame;
  if (label) c.text = label;
  c.ok = n != nullptr;
  if (n) {
    // Frame labels are in the movie's frames, which are not read: a go-to
    // a label keeps the frame.
    int target = label ? n->currentFrame : frame;
    // Frames count from 1 and are held within the movie: with 10 frames, 0 becomes 1 and 50
    // becomes 10.
    if (target < 1) target = 1;
    if (target > n->totalFrames) target = n->totalFrames;
    n->currentFrame = target;
    n->playing = play;
    // A go-to on the root lets a movie that had finished run again.
    if (n == n->tree->root) n->tree->finished = false;
  }
  LogObjectCall(n, std::move(c));
  return n != nullptr;
}

bool SetFieldText(GFxValue& v, const char* text, bool html) {
  Node* n = DisplayNode(v);
  ViewCall c;
  c.id = ViewCallId::SetText;
  c.flag = html;
  c.text = text ? text : "";
  c.ok = n && n->objectKind == DisplayObjectKind::TextField;
  if (c.ok) n->text.assign(c.text), n->html = html;
  // Read before c is moved into the log call; the methods below do the same.
  const bool ok = c.ok;
  LogObjectCall(n, std::move(c));
  return ok;
}

}  // namespace

// GetNode reads the type and pointer just copied, so the copy counts its own reference.
GFxValue::GFxValue(const GFxValue& o) : pObjectInterface(o.pObjectInterface), Type(o.Type), mValue(o.mValue) {
  if (Node* n = GetNode()) ++n->refs;
}

GFxValue& GFxValue::operator=(const GFxValue& o) {
  // Without this test, DropReference would reset the value before it is copied onto itself.
  if (this == &o) return *this;
  if (Node* n = o.GetNode()) ++n->refs;
  DropReference();
  pObjectInterface = o.pObjectInterface;
  Type = o.Type;
  mValue = o.mValue;
  return *this;
}

GFxValue::~GFxValue() { DropReference(); }

// The value is reset before the node is released, because the release can cascade through other
// nodes and even end the tree. Host strings are not freed: the value does not own them.
void GFxValue::DropReference() {
  Node* n = GetNode();
  Type = VT_Undefined;
  pObjectInterface = 0;
  mValue.pData = nullptr;
  if (n) ReleaseNode(n);
}

Node* GFxValue::GetNode() const { return IsManagedValue() ? static_cast<Node*>(mValue.pData) : nullptr; }

// The node must not be null. Its count goes up before the old reference is dropped, so setting the
// node a value already holds as its last owner goes from 1 to 2 and back, never through 0.
void GFxValue::SetNode(Node* node, ValueType type) {
  ++node->refs;
  DropReference();
  Type = static_cast<u32>(type) | VT_ManagedValue;
  mValue.pData = node;
  pObjectInterface = Platform::AddressToWord(node->tree);
}

// Never returns null. Wide strings and other types give an empty text. For a managed string the
// pointer leads into the node, so it lasts no longer than the node's text.
const char* GFxValue::GetString() const {
  if (!IsString()) return "";
  if (Node* n = GetNode()) return n->text.c_str();
  return mValue.pString ? mValue.pString : "";
}

void GFxValue::SetUndefined() { DropReference(); }
void GFxValue::SetNull() {
  DropReference();
  Type = VT_Null;
}
void GFxValue::SetBoolean(bool b) {
  DropReference();
  Type = VT_Boolean;
  mValue.BValue = b;
}
void GFxValue::SetNumber(double n) {
  DropReference();
  Type = VT_Number;
  mValue.NValue = n;
}
// Keeps the pointer without copying, so the caller's text must outlive the value's use of it.
// Storing the value in a tree makes the copy.
void GFxValue::SetString(const char* s) {
  DropReference();
  Type = VT_String;
  mValue.pString = s;
}
void GFxValue::SetStringW(const GFxWChar* s) {
  DropReference();
  Type = VT_StringW;
  mValue.pStringW = s;
}

// Built-in properties count as members too. Unlike GetMember, this check is not logged.
bool GFxValue::HasMember(const char* name) const {
  Node* n = GetNode();
  GFxValue ignored;
  return n && IsObject() && Detail::GetMember(n, name, &ignored);
}

bool GFxValue::GetMember(const char* name, GFxValue* out) const {
  Node* n = IsObject() ? GetNode() : nullptr;
  ViewCall c;
  c.id = ViewCallId::GetMember;
  // Read into a local first, so out stays unchanged when the member is missing.
  GFxValue v;
  c.ok = n && Detail::GetMember(n, name, &v);
  if (c.ok) {
    c.values.push_back(Value::Of(v));
    *out = v;
  }
  const bool ok = c.ok;
  LogObjectCall(n, std::move(c), name);
  return ok;
}

bool GFxValue::SetMember(const char* name, const GFxValue& v) {
  Node* n = IsObject() ? GetNode() : nullptr;
  ViewCall c;
  c.id = ViewCallId::SetMember;
  c.values.push_back(Value::Of(v));
  c.ok = n && Detail::SetMember(n, name, v);
  const bool ok = c.ok;
  LogObjectCall(n, std::move(c), name);
  return ok;
}

// Removes stored members by exact name; built-in properties are not in this list. Erasing drops
// the member's reference, which can free the object behind it.
bool GFxValue::DeleteMember(const char* name) {
  Node* n = IsObject() ? GetNode() : nullptr;
  if (!n) return false;
  for (auto it = n->members.begin(); it != n->members.end(); ++it) {
    if (it->name == name) {
      n->members.erase(it);
      return true;
    }
  }
  return false;
}

bool GFxValue::Invoke(const char* name, GFxValue* result, const GFxValue* args, unsigned numArgs) {
  Node* n = IsObject() ? GetNode() : nullptr;
  ViewCall c;
  c.id = ViewCallId::InvokeMember;
  for (unsigned i = 0; i < numArgs; ++i) c.values.push_back(Value::Of(args[i]));
  GFxValue function, answer;
  // Each step runs only if the one before succeeded: a node, a member of that name, then the call.
  c.ok = n && Detail::GetMember(n, name, &function) && CallFunction(function, args, numArgs, &answer);
  c.result = Value::Of(answer);
  // Written on failure too, when answer may still be its default value, so the return value must
  // be checked.
  if (result) *result = answer;
  const bool ok = c.ok;
  LogObjectCall(n, std::move(c), name);
  return ok;
}

unsigned GFxValue::GetArraySize() const {
  Node* n = IsArray() ? GetNode() : nullptr;
  return n ? static_cast<unsigned>(n->elements.size()) : 0;
}

bool GFxValue::SetArraySize(unsigned size) {
  Node* n = IsArray() ? GetNode() : nullptr;
  if (!n) return false;
  // Shrinking drops the references of the removed elements; growing adds default values.
  n->elements.resize(size);
  return true;
}

bool GFxValue::GetElement(unsigned index, GFxValue* out) const {
  Node* n = IsArray() ? GetNode() : nullptr;
  if (!n || index >= n->elements.size()) return false;
  *out = n->elements[index];
  return true;
}

bool GFxValue::SetElement(unsigned index, const GFxValue& v) {
  Node* n = IsArray() ? GetNode() : nullptr;
  if (!n) return false;
  // Grows to fit: index 4 in an array of 2 makes 5 elements.
  if (index >= n->elements.size()) n->elements.resize(index + 1);
  n->elements[index] = StoredValue(n->tree, v);
  return true;
}

// The current size is the first free index. On a value that is no array the size is 0 and
// SetElement returns false.
bool GFxValue::PushBack(const GFxValue& v) { return SetElement(GetArraySize(), v); }

bool GFxValue::GetDisplayInfo(DisplayInfo* out) const {
  Node* n = DisplayNode(*this);
  ViewCall c;
  c.id = ViewCallId::GetDisplayInfo;
  c.ok = n != nullptr;
  if (n) {
    *out = n->info;
    // These flags mark the properties as set, so a caller can change one field and hand the whole
    // structure back to SetDisplayInfo.
    out->VarsSet = DisplayInfo::V_x | DisplayInfo::V_y | DisplayInfo::V_rotation | DisplayInfo::V_xscale |
                   DisplayInfo::V_yscale | DisplayInfo::V_alpha | DisplayInfo::V_visible;
    c.info = *out;
  }
  const bool ok = c.ok;
  LogObjectCall(n, std::move(c));
  return ok;
}

bool GFxValue::SetDisplayInfo(const DisplayInfo& info) {
  Node* n = DisplayNode(*this);
  ViewCall c;
  c.id = ViewCallId::SetDisplayInfo;
  c.info = info;
  c.ok = n != nullptr;
  if (n) {
    // Only flagged fields are written: with V_x alone the object moves sideways and keeps its
    // other properties.
    DisplayInfo& d = n->info;
    if (info.IsFlagSet(DisplayInfo::V_x)) d.X = info.X;
    if (info.IsFlagSet(DisplayInfo::V_y)) d.Y = info.Y;
    if (info.IsFlagSet(DisplayInfo::V_rotation)) d.Rotation = info.Rotation;
    if (info.IsFlagSet(DisplayInfo::V_xscale)) d.XScale = info.XScale;
    if (info.IsFlagSet(DisplayInfo::V_yscale)) d.YScale = info.YScale;
    if (info.IsFlagSet(DisplayInfo::V_alpha)) d.Alpha = info.Alpha;
    if (info.IsFlagSet(DisplayInfo::V_visible)) d.Visible = info.Visible;
  }
  const bool ok = c.ok;
  LogObjectCall(n, std::move(c));
  return ok;
}

bool GFxValue::SetColorTransform(const float cxform[4][2]) {
  Node* n = DisplayNode(*this);
  ViewCall c;
  c.id = ViewCallId::SetColorTransform;
  // The size comes from the destination array, because an array parameter is really a pointer and
  // its sizeof would not cover the eight floats.
  std::memcpy(c.cxform, cxform, sizeof c.cxform);
  c.ok = n != nullptr;
  if (n) std::memcpy(n->cxform, cxform, sizeof n->cxform);
  const bool ok = c.ok;
  LogObjectCall(n, std::move(c));
  return ok;
}

bool GFxValue::GetColorTransform(float cxform[4][2]) const {
  Node* n = DisplayNode(*this);
  if (n) std::memcpy(cxform, n->cxform, sizeof n->cxform);
  return n != nullptr;
}

bool GFxValue::GotoAndPlay(int frame) { return GotoFrame(*this, frame, nullptr, true); }
// A null label becomes an empty one, which keeps the current frame. Passed on as null, it would
// select the number form with frame 0 and jump to frame 1.
bool GFxValue::GotoAndPlay(const char* label) { return GotoFrame(*this, 0, label ? label : "", true); }
bool GFxValue::GotoAndStop(int frame) { return GotoFrame(*this, frame, nullptr, false); }
bool GFxValue::GotoAndStop(const char* label) { return GotoFrame(*this, 0, label ? label : "", false); }

bool GFxValue::SetText(const char* text) { return SetFieldText(*this, text, false); }
bool GFxValue::SetTextHTML(const char* html) { return SetFieldText(*this, html, true); }

// Returns the stored text as it was set, markup included for HTML, in a string node of its own
// that later changes to the field do not touch.
bool GFxValue::GetText(GFxValue* out) const {
  Node* n = DisplayNode(*this);
  if (!n || n->objectKind != DisplayObjectKind::TextField) return false;
  *out = StoredValue(n->tree, GFxValue(n->text.c_str()));
  return true;
}

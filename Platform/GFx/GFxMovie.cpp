// Movie views: the calls into a movie, its frames, and the calls a movie
// makes to the host.
#include "Platform/GFx/GFxDrawText.h"
#include "Platform/GFx/GFxFont.h"
#include "Platform/GFx/GFxInternal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

using namespace Platform::GFx;
using namespace Platform::GFx::Detail;

namespace {

ViewCall Call(ViewCallId id) {
  ViewCall c;
  c.id = id;
  return c;
}

Platform::HostVector<Value> ValuesOf(const GFxValue* args, unsigned n) {
  Platform::HostVector<Value> out;
  for (unsigned i = 0; i < n; ++i) out.push_back(Value::Of(args[i]));
  return out;
}

}  // namespace

// --- Creation and release --------------------------------------------------------------

GFxMovieView* GFxMovieDef::CreateInstance(const MemoryParams& params, bool) {
  const std::string file = BaseName(GetFileURL());
  // One play number goes into the creation record, the view's log and the tree, so the release
  // record written in ~GFxMovieView can be paired with this one.
  const int play = NextPlay(file.c_str());
  GMemoryHeap* heap = GMemory::GetGlobalHeap()->CreateHeap(file.c_str(), params.Desc);
  KitCall k;
  k.id = KitCallId::CreateInstance;
  k.name = file;
  k.a = play;
  k.b = static_cast<s64>(params.Desc.Granularity);
  LogKit(k);
  CheckScriptMoviesOnDisc();
  return new GFxMovieView(this, heap, play);
}

// The view holds a reference on its definition until the end of the destructor. The tree has to
// exist before clips and functions are added, since both are placed by resolving paths in it.
GFxMovieView::GFxMovieView(GFxMovieDef* def, GMemoryHeap* heap, int play) : pDef(def), pHeap(heap) {
  def->AddRef();
  SetFallback(def);
  const int logId = OpenViewLog(BaseName(def->GetFileURL()).c_str(), play);
  // The tree is built by placement new in the movie's own heap, so a plain delete must not be used
  // on it; the destructor hands it to EndTreeIfDone.
  pTree = new (heap->Alloc(sizeof(Tree), alignof(Tree))) Tree(this, heap, logId, play);
  // A definition that reports no frames counts as one frame, so the root's total is never zero.
  pTree->frameCount = def->GetFrameCount() ? def->GetFrameCount() : 1;
  pTree->fps = def->GetFrameRate();
  Node* root = NewNode(pTree, NodeKind::DisplayObject);
  root->refs = 1;  // the tree's own reference
  root->objectKind = DisplayObjectKind::MovieClip;
  root->totalFrames = static_cast<int>(pTree->frameCount);
  root->width = static_cast<float>(def->GetWidth());
  root->height = static_cast<float>(def->GetHeight());
  root->name.assign("_root");
  pTree->root = root;
  pTree->viewport = GViewport(def->GetWidth(), def->GetHeight(), 0, 0, def->GetWidth(), def->GetHeight());
  // The movie clips the movie places, parents first.
  for (const DefData::Clip& c : def->pData->clips) {
    const std::string path = "_root." + std::string(c.path.data(), c.path.size());
    GFxValue clip;
    // A clip whose path can't be placed is skipped and the rest still go in. That happens when its
    // parent isn't a display object or when the parent already has a member of that name.
    if (!Platform::GFx::AddDisplayObject(this, path.c_str(), DisplayObjectDesc{}) ||
        !ResolvePath(pTree, path.c_str(), &clip) || !clip.IsDisplayObject())
      continue;
    Node* n = clip.GetNode();
    n->info.X = c.x;
    n->info.Y = c.y;
    n->info.Visible = !c.hidden;
  }
  // The movie's functions that keep their arguments in variables of "_root".
  // (The names are copied: the host may keep the function past the view.)
  for (const DefData::Function& f : def->pData->functions) {
    std::vector<std::string> names;
    for (const std::pmr::string& name : f.params) names.emplace_back(name.data(), name.size());
    Tree* tree = pTree;
    // The function captures the tree and not the view. The destructor clears the tree's root, and
    // the test below then makes a late call do nothing but answer true.
    Platform::GFx::DefineFunction(this, f.path.c_str(), [tree, names](const GFxValue* args, unsigned n, GFxValue*) {
      // Surplus arguments are ignored, and variables with no matching argument keep their old
      // values.
      for (size_t i = 0; i < names.size() && i < n; ++i)
        if (tree->root) Detail::SetMember(tree->root, names[i], args[i]);
      return true;
    });
  }
}

GFxMovieView::~GFxMovieView() {
  KitCall k;
  k.id = KitCallId::ReleaseView;
  k.name = BaseName(pDef->GetFileURL());
  k.a = pTree->play;
  LogKit(k);
  CloseViewLog(pTree->logId);
  Tree* tree = pTree;
  // The view pointer and the root are cleared before the root's reference is given up, so code
  // reached during the release finds neither. The tree itself may live on after this view.
  tree->view = nullptr;
  tree->retVal.SetUndefined();
  ++tree->freeing;
  Node* root = tree->root;
  tree->root = nullptr;
  ReleaseNode(root);
  --tree->freeing;
  EndTreeIfDone(tree);  // at once unless the host still holds values of the movie
  // Last, because the release record above still reads the file name from the definition.
  pDef->Release();
}

// --- Set-up ----------------------------------------------------------------------------

void GFxMovieView::SetViewport(const GViewport& viewport) {
  // Only stored here. PlaceStage reads it at each draw, so a new viewport counts from the next
  // Display.
  pTree->viewport = viewport;
  ViewCall c = Call(ViewCallId::SetViewport);
  c.viewport = viewport;
  LogView(pTree, c);
}

void GFxMovieView::GetViewport(GViewport* viewport) const { *viewport = pTree->viewport; }

void GFxMovieView::SetVisible(bool visible) {
  // Hiding stops the drawing in Display but not Advance: frames and script go on.
  pTree->visible = visible;
  ViewCall c = Call(ViewCallId::SetVisible);
  c.flag = visible;
  LogView(pTree, c);
}

bool GFxMovieView::GetVisible() const { return pTree->visible; }

void GFxMovieView::SetBackgroundAlpha(float alpha) {
  // Meant as a share from 0 to 1. Display multiplies it by 255 and cuts it to a whole number, so
  // 0.5 gives 127.
  pTree->backgroundAlpha = alpha;
  ViewCall c = Call(ViewCallId::SetBackgroundAlpha);
  c.number = alpha;
  LogView(pTree, c);
}

namespace {
void LogCount(const Tree* tree, ViewCallId id, unsigned count) {
  ViewCall c = Call(id);
  c.count = count;
  LogView(tree, c);
}
}  // namespace

void GFxMovieView::SetViewScaleMode(ScaleModeType mode) {
  pTree->scaleMode = mode;
  LogCount(pTree, ViewCallId::SetViewScaleMode, mode);
}
void GFxMovieView::SetViewAlignment(AlignType align) {
  pTree->alignment = align;
  LogCount(pTree, ViewCallId::SetViewAlignment, align);
}
// The cursor and controller counts are only logged; unlike the scale mode and alignment, they are
// not kept in the tree.
void GFxMovieView::SetMouseCursorCount(unsigned n) { LogCount(pTree, ViewCallId::SetMouseCursorCount, n); }
void GFxMovieView::SetControllerCount(unsigned n) { LogCount(pTree, ViewCallId::SetControllerCount, n); }

// --- Input, frames, drawing ------------------------------------------------------------------

GFxMovie::HandleEventReturnValue GFxMovieView::HandleEvent(const GFxEvent& event) {
  // The event changes nothing in the tree. It is copied into the log record, and the answer
  // depends on its type alone.
  ViewCall c = Call(ViewCallId::HandleEvent);
  c.event.type = event.Type;
  HandleEventReturnValue answer = HE_NotHandled;
  if (event.Type == GFxEvent::KeyDown || event.Type == GFxEvent::KeyUp) {
    // The type decides the cast, so a host must send key types as a GFxKeyEvent and mouse types as
    // a GFxMouseEvent.
    const auto& k = static_cast<const GFxKeyEvent&>(event);
    c.event.keyCode = k.KeyCode;
    c.event.index = k.KeyboardIndex;
    answer = HE_Handled;
  } else if (event.Type >= GFxEvent::MouseMove && event.Type <= GFxEvent::MouseWheel) {
    // The range test relies on the enum keeping the mouse types together from MouseMove to
    // MouseWheel; a type put between them would be read as a mouse event.
    const auto& m = static_cast<const GFxMouseEvent&>(event);
    c.event.button = m.Button;
    c.event.x = m.x;
    c.event.y = m.y;
    c.event.wheel = m.ScrollDelta;
    c.event.index = m.MouseIndex;
    answer = HE_Handled;
  }
  c.ok = answer != HE_NotHandled;
  LogView(pTree, c);
  return answer;
}

namespace Platform::GFx::Detail {

// Turns elapsed time into whole frames and moves the clips and the root by them. It returns true
// just once, on the step that runs the root past its last frame, and Advance then logs the end.
bool AdvanceFrames(Tree* tree, float dt, unsigned catchUp) {
  if (tree->finished || tree->fps <= 0.0f || dt <= 0.0f) return false;
  const double frameTime = 1.0 / tree->fps;
  tree->timeAcc += dt;
  // At 32 frames a second a dt of 0.125 makes 4 frames due. With catchUp 2 only 2 are played, and
  // the time of the other 2 is gone. A part of a frame stays in timeAcc for the next call.
  const double due = std::floor(tree->timeAcc / frameTime);
  tree->timeAcc -= due * frameTime;  // time beyond the catch-up frames is dropped
  unsigned steps = static_cast<unsigned>(due);
  // A catch-up count of 0 still allows one frame.
  const unsigned most = catchUp ? catchUp : 1;
  if (steps > most) steps = most;
  if (steps == 0) return false;
  // Clips below the root play on, looping.
  for (Node* n = tree->first; n; n = n->next) {
    if (n == tree->root || n->kind != NodeKind::DisplayObject || !n->playing || n->totalFrames <= 1) continue;
    // Frames count from 1, so the sum is done from 0 and shifted back. A clip of 10 frames on
    // frame 9 that takes 3 steps gives (9 - 1 + 3) % 10 + 1 = 2.
    n->currentFrame = static_cast<int>((static_cast<unsigned>(n->currentFrame) - 1 + steps) %
                                       static_cast<unsigned>(n->totalFrames)) + 1;
  }
  Node* root = tree->root;
  // This comes after the loop, so clips go on while the root is merely stopped. Once the movie is
  // finished the first test returns early and they stand still too.
  if (!root->playing) return false;
  const unsigned next = static_cast<unsigned>(root->currentFrame) + steps;
  // Reaching the last frame is not the end; only a step beyond it is. A root on frame 9 of 10
  // moves to 10 and plays on, and the next due frame finishes it there.
  if (next > tree->frameCount) {
    root->currentFrame = static_cast<int>(tree->frameCount);
    root->playing = false;
    tree->finished = true;
    return true;
  }
  root->currentFrame = static_cast<int>(next);
  return false;
}

}  // namespace Platform::GFx::Detail

void GFxMovieView::Advance(float deltaT, unsigned frameCatchUpCount) {
  ++pTree->advances;
  // The step comes before the record is filled, so the logged frame is the one arrived at.
  const bool finishedNow = AdvanceFrames(pTree, deltaT, frameCatchUpCount);
  ViewCall c = Call(ViewCallId::Advance);
  c.number = deltaT;
  c.count = frameCatchUpCount;
  c.frame = pTree->root->currentFrame;
  LogView(pTree, c);
  if (finishedNow) {
    ViewCall f = Call(ViewCallId::Finished);
    f.frame = pTree->root->currentFrame;
    LogView(pTree, f);
  }
  AddRef();  // the script's calls may drop the host's last reference
  // The script runs on every call, even when no frame was due or the movie has finished. It comes
  // after both records, so whatever it logs follows them.
  RunScript(this);
  // This may destroy the view, so no member may be touched after it.
  Release();
}

void GFxMovieView::Display() {
  // Logged before the tests below, so a call is on record even when nothing is drawn.
  LogView(pTree, Call(ViewCallId::Display));
  GFxRenderConfig* config = GetRenderConfig();
  GRenderer* renderer = config ? config->GetRenderer() : nullptr;
  if (!renderer || !pTree->visible) return;
  const std::string file = BaseName(pDef->GetFileURL());
  // The pointer is borrowed from the local string, so it is valid only while this call runs. It is
  // set back to an empty string before the local goes away.
  gDisplaySource = file.c_str();
  renderer->BeginDisplay(GColor(0, 0, 0, static_cast<u8>(pTree->backgroundAlpha * 255.0f)), pTree->viewport);
  DrawShapes(renderer);
  renderer->EndDisplay();
  gDisplaySource = "";
}

namespace {

// Where the stage stands in the view: its scale and its top left corner.
// The viewport's scale counts stage pixels per view pixel: the stage is
// placed in a view of that many times its pixels, then drawn back at the
// view's size (a 720-line stage fills a 456-line view).
struct Placement {
  float sx = 1, sy = 1, x = 0, y = 0;
  // Scale first, then shift: a stage point is multiplied by the scale and moved by the top left
  // corner.
  GRectF Of(const GRectF& r) const { return GRectF(x + r.Left * sx, y + r.Top * sy, x + r.Right * sx, y + r.Bottom * sy); }
};

// For a 1280x720 stage in a 640x480 view at scale 1, SM_ShowAll picks the smaller of 0.5 and
// 0.667. The stage becomes 640x360, 120 lines are left over, and centring puts its top at 60.
Placement PlaceStage(const Tree* tree, float stageWidth, float stageHeight) {
  Placement p;
  // A zero, negative, infinite or NaN scale counts as 1, which keeps the divisions at the end
  // valid.
  const float scale = tree->viewport.Scale > 0.0f && std::isfinite(tree->viewport.Scale) ? tree->viewport.Scale : 1.0f;
  const float vw = static_cast<float>(tree->viewport.Width) * scale;
  const float vh = static_cast<float>(tree->viewport.Height) * scale;
  // Written as a negated comparison so that NaN is caught as well as zero; the stage then stays
  // unscaled at the origin.
  if (!(stageWidth > 0.0f) || !(stageHeight > 0.0f)) return p;
  const float fx = vw / stageWidth, fy = vh / stageHeight;
  switch (tree->scaleMode) {
    case GFxMovie::SM_ExactFit: p.sx = fx, p.sy = fy; break;
    case GFxMovie::SM_ShowAll: p.sx = p.sy = fx < fy ? fx : fy; break;
    case GFxMovie::SM_NoBorder: p.sx = p.sy = fx > fy ? fx : fy; break;
    default: break;  // no scale
  }
  // Each alignment's horizontal and vertical share of the room left over.
  static constexpr float kShare[9][2] = {{0.5f, 0.5f}, {0.5f, 0.0f}, {0.5f, 1.0f}, {0.0f, 0.5f}, {1.0f, 0.5f},
                                         {0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
  // An alignment outside the table is treated as centred.
  const unsigned a = tree->alignment < 9 ? tree->alignment : 0;
  // With SM_NoBorder the room left over can be negative. The same shares then decide which side of
  // the stage is cut off.
  p.x = kShare[a][0] * (vw - stageWidth * p.sx);
  p.y = kShare[a][1] * (vh - stageHeight * p.sy);
  // Back to view pixels. In the three fitted modes the viewport's scale cancels out, so it only
  // matters without scaling: at scale 2 a 1280-wide stage is then drawn 640 wide.
  p.sx /= scale, p.sy /= scale, p.x /= scale, p.y /= scale;
  return p;
}

// The value of a variable of "_root", undefined when there is none. The
// name is a path, as a text field's variable may be: members joined by
// '.', an array's elements by their index ("results.2").
GFxValue RootVariable(const Tree* tree, std::string_view name) {
  // For "results.2" the first pass finds the member "results" of the root, and the second takes
  // element 2 of that array. A missing part anywhere on the way gives undefined.
  GFxValue v;
  v.SetUndefined();
  Node* node = name.empty() ? nullptr : tree->root;
  while (node) {
    const size_t dot = name.find('.');
    const std::string_view part = name.substr(0, dot);
    // At most nine digits, so the index computed below can't overflow an unsigned int.
    const bool isIndex =
        !part.empty() && part.size() < 10 && part.find_first_not_of("0123456789") == std::string_view::npos;
    unsigned index = 0;
    if (isIndex)
      for (const char c : part) index = index * 10 + static_cast<unsigned>(c - '0');
    GFxValue next;
    bool found = false;
    if (node->kind == NodeKind::Array) {
      // An array answers to index parts only; any other name under it, or an index past its end,
      // is not found.
      found = isIndex && index < node->elements.size();
      if (found) next = node->elements[index];
    } else if (!part.empty()) {
      found = Detail::GetMember(node, part, &next);
    }
    if (!found) break;
    if (dot == std::string_view::npos) return next;
    // A plain value in the middle of a path has no node, which ends the loop and leaves the result
    // undefined.
    node = next.IsObject() ? next.GetNode() : nullptr;
    name.remove_prefix(dot + 1);
  }
  return v;
}

// Only undefined, null and false count as unset. The number 0 and an empty string are set, so a
// shape switched by such a variable is shown.
bool IsSet(const GFxValue& v) { return !v.IsUndefined() && !v.IsNull() && !(v.IsBool() && !v.GetBool()); }

// A value as a text field shows it: a string, or a number as the kit
// writes numbers (NumberText); false for any other value.
bool ValueText(const GFxValue& v, std::string* out) {
  if (v.IsString()) *out = v.GetString() ? v.GetString() : "";
  else if (v.IsStringW()) *out = Utf8Of(v.GetStringW());
  else if (v.IsNumber()) *out = NumberText(v.GetNumber());
  else {
    // The output is left untouched here. Booleans end up here too, so a "NAME=true" condition
    // holds for the string "true" but not for the boolean.
    return false;
  }
  return true;
}

// A text field's text: its variable's string or number, else its own text.
// A variable written "NAME:N" shows a number cut down to N digits after the
// point (a clock's whole seconds: "NAME:0").
std::string FieldText(const Tree* tree, const DefData::Shape& s) {
  std::string_view name = s.variable;
  int digits = -1;
  // The suffix counts only when exactly one digit follows the last colon. "NAME:0" with 12.9 shows
  // "12", while "NAME:12" is looked up whole, colon included.
  const size_t colon = name.rfind(':');
  if (colon != std::string_view::npos && colon + 1 < name.size() && name.size() - colon <= 2 &&
      std::isdigit(static_cast<unsigned char>(name[colon + 1]))) {
    digits = name[colon + 1] - '0';
    name = name.substr(0, colon);
  }
  GFxValue v = RootVariable(tree, name);
  // Only numbers are cut; a string in the variable is shown as it is.
  if (digits >= 0 && v.IsNumber()) v.SetNumber(CutDigits(v.GetNumber(), digits));
  std::string text;
  return ValueText(v, &text) ? text : std::string(s.initial);
}

// A rectangle shows always without a variable; with "NAME=VALUE" while the
// variable's value reads as VALUE (as a text field would show it); with a
// name alone while the variable is set.
// A text field's switch reads the same way.
bool Shown(const Tree* tree, std::string_view when) {
  if (when.empty()) return true;
  const size_t equals = when.find('=');
  if (equals == std::string_view::npos) return IsSet(RootVariable(tree, when));
  const GFxValue v = RootVariable(tree, when.substr(0, equals));
  std::string text;
  // Both tests are needed: "NAME=" matches a variable holding an empty string, but not one that is
  // undefined.
  return ValueText(v, &text) && when.substr(equals + 1) == text;
}

// Where a clip's shapes go: the clip's place on the stage, its scale and
// alpha (its parents' applied); false while it or a parent is hidden or the
// movie has no such clip.
struct ClipPlace {
  float x = 0, y = 0, scaleX = 1, scaleY = 1, alpha = 1;
};
bool PlaceClip(Tree* tree, std::string_view path, ClipPlace* out) {
  GFxValue clip;
  const std::string full = "_root." + std::string(path);
  if (!ResolvePath(tree, full.c_str(), &clip) || !clip.IsDisplayObject()) return false;
  // The chain from the clip up to "_root", the clip first.
  const Node* chain[16];
  int n = 0;
  // The walk stops below the root, so the root's own place, alpha and visibility don't affect the
  // shapes.
  for (const Node* at = clip.GetNode(); at && at != tree->root; at = at->parent) {
    // The chain holds 16 clips; a clip nested deeper is treated as hidden.
    if (n == 16 || !at->info.Visible) return false;
    chain[n++] = at;
  }
  ClipPlace p;
  // Applied from the outermost clip inwards, since each position is measured in its parent's
  // scale. A parent at X 100 with XScale 50 and a child at X 20 put the child at 100 + 20 * 0.5 =
  // 110.
  while (n-- > 0) {
    const GFxValue::DisplayInfo& d = chain[n]->info;
    p.x += static_cast<float>(d.X) * p.scaleX;
    p.y += static_cast<float>(d.Y) * p.scaleY;
    p.scaleX *= static_cast<float>(d.XScale) / 100.0f;
    p.scaleY *= static_cast<float>(d.YScale) / 100.0f;
    // Each level is clamped by itself, so a child can't make up for a faded parent.
    p.alpha *= std::clamp(static_cast<float>(d.Alpha) / 100.0f, 0.0f, 1.0f);
  }
  *out = p;
  return true;
}

}  // namespace

// Shapes are drawn in the definition's order, so later ones cover earlier ones. Variables and
// clips are read afresh on each draw, and no change has to be announced.
void GFxMovieView::DrawShapes(GRenderer* renderer) {
  const DefData& def = *pDef->pData;
  if (def.shapes.empty()) return;
  const Placement place = PlaceStage(pTree, static_cast<float>(def.info.Width), static_cast<float>(def.info.Height));
  GFxFontCacheManager* cache = GetFontCacheManager();
  const GFxGlyphSource* glyphs = cache ? cache->GetGlyphSource() : nullptr;
  for (const DefData::Shape& s : def.shapes) {
    GRectF rect = place.Of(s.rect);
    // What "variable" means depends on the shape. For a rectangle it is a clip's path after '@',
    // or else a show condition. For a text field it names the value to show, and "when" is the
    // condition.
    if (!s.text && !s.variable.empty() && s.variable[0] == '@') {
      // A clip's rectangle: from the clip's place, at its scale and alpha.
      ClipPlace clip;
      if (!PlaceClip(pTree, std::string_view(s.variable).substr(1), &clip) || !(clip.alpha > 0.0f)) continue;
      // The clip's transform comes first and gives stage coordinates, which the stage's placement
      // then takes to the view.
      rect = place.Of(GRectF(clip.x + s.rect.Left * clip.scaleX, clip.y + s.rect.Top * clip.scaleY,
                             clip.x + s.rect.Right * clip.scaleX, clip.y + s.rect.Bottom * clip.scaleY));
      GColor colour = s.colour;
      // The alpha sits in the top byte, so only that byte is replaced. Adding 0.5 rounds to the
      // nearest: 255 at a clip alpha of 0.5 becomes 128.
      colour.Raw = (colour.Raw & 0x00FFFFFFu) | static_cast<u32>(colour.GetAlpha() * clip.alpha + 0.5f) << 24;
      renderer->DrawFilledRects(&rect, 1, colour);
      continue;
    }
    if (!s.text) {
      if (Shown(pTree, s.variable)) renderer->DrawFilledRects(&rect, 1, s.colour);
      continue;
    }
    if (!Shown(pTree, s.when)) continue;
    GFxDrawText::Params params;
    params.TextColor = s.colour;
    // Text size follows the vertical scale alone, which matters under SM_ExactFit, where the two
    // scales differ.
    params.FontSize = s.fontSize * place.sy;
    GTexturedQuad quads[GFxDrawText::kMaxQuads];
    const std::string text = FieldText(pTree, s);
    const int n = GFxLayOutGlyphs(glyphs, text.c_str(), rect, params, quads, GFxDrawText::kMaxQuads);
    if (n > 0) renderer->DrawTexturedQuads(glyphs->GetAtlas(), quads, n, s.colour);
  }
}

unsigned GFxMovieView::GetCurrentFrame() const { return static_cast<unsigned>(pTree->root->currentFrame); }

GFxMovie::PlayState GFxMovieView::GetPlayState() const {
  return pTree->finished || !pTree->root->playing ? State_Stopped : State_Playing;
}

// Ends the movie on the frame it is on, without moving to the last one. The finished flag keeps a
// second call, or a later Advance, from logging the end again.
void GFxMovieView::Finish() {
  if (pTree->finished) return;
  pTree->finished = true;
  pTree->root->playing = false;
  ViewCall f = Call(ViewCallId::Finished);
  f.frame = pTree->root->currentFrame;
  LogView(pTree, f);
}

// --- Variables and functions -----------------------------------------------------------------

bool GFxMovieView::IsAvailable(const char* path) const {
  GFxValue v;
  ViewCall c = Call(ViewCallId::IsAvailable);
  c.path = path ? path : "";
  c.ok = ResolvePath(pTree, path, &v);
  LogView(pTree, c);
  return c.ok;
}

bool GFxMovieView::GetVariable(GFxValue* value, const char* path) const {
  GFxValue v;
  ViewCall c = Call(ViewCallId::GetVariable);
  c.path = path ? path : "";
  c.ok = ResolvePath(pTree, path, &v);
  // The caller's value is written only on success, so it keeps what it held when the path isn't
  // found.
  if (c.ok) {
    c.values.push_back(Value::Of(v));
    *value = v;
  }
  LogView(pTree, c);
  return c.ok;
}

bool GFxMovieView::SetVariable(const char* path, const GFxValue& value, SetVarType setType) {
  ViewCall c = Call(ViewCallId::SetVariable);
  c.path = path ? path : "";
  c.values.push_back(Value::Of(value));
  c.count = setType;
  Node* parent;
  std::string last;
  // The parent is uninitialised until ResolveParent succeeds, so the order of the two calls around
  // && matters.
  c.ok = ResolveParent(pTree, path, setType != SV_Normal, &parent, &last) && Detail::SetMember(parent, last, value);
  LogView(pTree, c);
  return c.ok;
}

// Works in two passes: it first turns the raw data into values and records them, then stores them.
// The log therefore shows what was sent even when the path can't be resolved.
bool GFxMovieView::SetVariableArray(SetArrayType type, const char* path, unsigned index, const void* data,
                                    unsigned count, SetVarType setType) {
  ViewCall c = Call(ViewCallId::SetVariableArray);
  c.path = path ? path : "";
  c.frame = static_cast<int>(index);
  c.count = setType;
  std::vector<GFxValue> values;
  for (unsigned i = 0; i < count; ++i) {
    // The type alone tells how the data is laid out, so it must match the real element type of the
    // host's array.
    switch (type) {
      case SA_Int: values.emplace_back(static_cast<double>(static_cast<const int*>(data)[i])); break;
      case SA_Double: values.emplace_back(static_cast<const double*>(data)[i]); break;
      case SA_Float: values.emplace_back(static_cast<double>(static_cast<const float*>(data)[i])); break;
      case SA_String: values.emplace_back(static_cast<const char* const*>(data)[i]); break;
      case SA_StringW: values.emplace_back(static_cast<const GFxWChar* const*>(data)[i]); break;
      case SA_Value: values.push_back(static_cast<const GFxValue*>(data)[i]); break;
    }
    c.values.push_back(Value::Of(values.back()));
  }
  // The variable becomes an array (kept when it is one already).
  Node* parent;
  std::string last;
  c.ok = ResolveParent(pTree, path, setType != SV_Normal, &parent, &last);
  if (c.ok) {
    GFxValue array;
    // An existing array is reused, so elements outside the written range survive; anything else at
    // that path is replaced by a new array.
    if (!Detail::GetMember(parent, last, &array) || !array.IsArray()) {
      array.SetNode(NewNode(pTree, NodeKind::Array), GFxValue::VT_Array);
      c.ok = Detail::SetMember(parent, last, array);
    }
    for (unsigned i = 0; c.ok && i < count; ++i) {
      Node* n = array.GetNode();
      // The array grows but never shrinks. Writing 2 values from index 5 into 3 elements makes 7,
      // with elements 3 and 4 left as default values.
      if (index + i >= n->elements.size()) n->elements.resize(index + i + 1);
      n->elements[index + i] = StoredValue(pTree, values[i]);
    }
  }
  LogView(pTree, c);
  return c.ok;
}

bool GFxMovieView::Invoke(const char* path, GFxValue* result, const GFxValue* args, unsigned numArgs) {
  ViewCall c = Call(ViewCallId::Invoke);
  c.path = path ? path : "";
  // Arguments are recorded before the call, but the record is written after it, because it also
  // carries the result. Anything logged by the function itself therefore comes first.
  c.values = ValuesOf(args, numArgs);
  GFxValue function, answer;
  c.ok = ResolvePath(pTree, path, &function) && CallFunction(function, args, numArgs, &answer);
  c.result = Value::Of(answer);
  // Unlike GetVariable, this overwrites the caller's result even when the call fails.
  if (result) *result = answer;
  LogView(pTree, c);
  return c.ok;
}

void GFxMovieView::CreateString(GFxValue* value, const char* text) {
  ViewCall c = Call(ViewCallId::CreateString);
  // A null text is taken as an empty string, both in the log and in the value made.
  c.values.push_back(Value::Of(GFxValue(text ? text : "")));
  LogView(pTree, c);
  *value = StoredValue(pTree, GFxValue(text ? text : ""));
}

// The new object is attached to nothing; it becomes reachable by a path only once the host stores
// it in a variable.
void GFxMovieView::CreateObject(GFxValue* value) { value->SetNode(NewNode(pTree, NodeKind::Object), GFxValue::VT_Object); }

void GFxMovieView::CreateArray(GFxValue* value) { value->SetNode(NewNode(pTree, NodeKind::Array), GFxValue::VT_Array); }

void GFxMovieView::SetExternalInterfaceRetVal(const GFxValue& value) {
  ViewCall c = Call(ViewCallId::SetExternalInterfaceRetVal);
  c.values.push_back(Value::Of(value));
  // A return value counts only while CallExternalInterface is running the host's callback. Outside
  // it the call is logged as not ok and the value is dropped.
  c.ok = pTree->inExternalCall;
  LogView(pTree, c);
  if (pTree->inExternalCall) pTree->retVal = StoredValue(pTree, value);
}

void GFxMovieView::ForceCollectGarbage() {
  ViewCall c = Call(ViewCallId::ForceCollectGarbage);
  c.count = static_cast<unsigned>(CollectGarbage(pTree));
  LogView(pTree, c);
}

// --- Calls from a movie, and what a movie holds ---------------------------------------------------

namespace Platform::GFx {

// Cuts instead of rounding: 3.78 to one digit goes 37.8, 37, 3.7. As it uses floor, negative
// numbers move away from zero, so -1.5 to no digits gives -2.
double CutDigits(double number, int digits) {
  if (!std::isfinite(number)) return number;
  // The digit count is held between 0 and 9.
  const double scale = std::pow(10.0, digits < 0 ? 0 : digits > 9 ? 9 : digits);
  return std::floor(number * scale) / scale;
}

std::string NumberText(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
  // Negative zero also compares equal to 0.0 and would otherwise be printed as "-0".
  if (number == 0.0) return "0";
  char text[40];
  // Fifteen significant digits hide the binary rounding error: 0.1 + 0.2 gives "0.3", and 5.0
  // gives "5" with no point.
  std::snprintf(text, sizeof text, "%.15g", number);
  return text;
}

bool SendCommand(GFxMovieView* view, const char* command, const char* args) {
  GFxFSCommandHandler* handler = view->GetFSCommandHandler();
  ViewCall c = Call(ViewCallId::Command);
  c.path = command ? command : "";
  c.text = args ? args : "";
  c.ok = handler != nullptr;
  // Logged before the handler runs, so records of calls the handler makes come after the command.
  // CallExternalInterface does the reverse, as it must wait for a result.
  LogView(view->GetTree(), c);
  // The handler gets the record's copies, so it sees empty strings where the movie passed null.
  if (handler) handler->Callback(view, c.path.c_str(), c.text.c_str());
  return c.ok;
}

// The host answers through SetExternalInterfaceRetVal during the callback, and the answer waits in
// the tree's retVal. With no handler, or a handler that sets nothing, the result is undefined.
Value CallExternalInterface(GFxMovieView* view, const char* method, const std::vector<GFxValue>& args) {
  Tree* tree = view->GetTree();
  GFxExternalInterface* handler = view->GetExternalInterface();
  // Clears any earlier answer, so a callback that sets none can't return an old one.
  tree->retVal.SetUndefined();
  const std::string name = method ? method : "";
  if (handler) {
    tree->inExternalCall = true;
    handler->Callback(view, name.c_str(), args.empty() ? nullptr : args.data(), static_cast<unsigned>(args.size()));
    tree->inExternalCall = false;
  }
  ViewCall c = Call(ViewCallId::ExternalCall);
  c.path = name;
  c.values = ValuesOf(args.data(), static_cast<unsigned>(args.size()));
  c.ok = handler != nullptr;
  // The result is copied into the record before retVal is cleared, and that copy is what the
  // caller gets.
  c.result = Value::Of(tree->retVal);
  tree->retVal.SetUndefined();
  LogView(tree, c);
  return c.result;
}

bool DefineFunction(GFxMovieView* view, const char* path, FunctionHandler handler) {
  Tree* tree = view->GetTree();
  Node* parent;
  std::string last;
  // Checked before the node is made, so a bad path leaves nothing behind.
  if (!ResolveParent(tree, path, true, &parent, &last)) return false;
  Node* f = NewNode(tree, NodeKind::Function);
  f->function = AddFunction(std::move(handler));
  GFxValue v;
  v.SetNode(f, GFxValue::VT_Object);
  return Detail::SetMember(parent, last, v);
}

bool AddDisplayObject(GFxMovieView* view, const char* path, const DisplayObjectDesc& desc) {
  Tree* tree = view->GetTree();
  Node* parent;
  std::string last;
  if (!ResolveParent(tree, path, false, &parent, &last) || parent->kind != NodeKind::DisplayObject) return false;
  GFxValue existing;
  // A name already in use is refused, whether it belongs to a clip or a plain variable; nothing is
  // overwritten.
  if (Detail::GetMember(parent, last, &existing)) return false;
  Node* n = NewNode(tree, NodeKind::DisplayObject);
  n->objectKind = desc.kind;
  n->parent = parent;
  n->name.assign(last);
  n->totalFrames = desc.totalFrames > 0 ? desc.totalFrames : 1;
  n->width = desc.width;
  n->height = desc.height;
  n->fontSize = desc.fontSize;
  if (desc.kind == DisplayObjectKind::TextField && desc.text) {
    // Set before asking the translator, so the original text stays when there is no translator or
    // it gives no result.
    n->text.assign(desc.text);
    // The text passes through the translator as the field is made.
    if (GFxTranslator* t = view->GetTranslator()) {
      // The info holds bare pointers, so the key and the result buffer must live until the
      // translated text has been copied out below.
      const std::u16string key = Utf16Of(desc.text);
      GFxWChar result[1024];
      GFxTranslator::TranslateInfo info;
      info.pKey = key.c_str();
      info.pInstanceName = n->name.c_str();
      info.pResult = result;
      info.ResultCapacity = sizeof result / sizeof result[0];
      t->Translate(&info);
      if (info.IsTranslated()) {
        n->text.assign(Utf8Of(result, info.ResultLength));
        n->html = info.IsResultHtml();
      }
    }
  }
  // The object is attached to its parent last, once its text is settled.
  GFxValue v;
  v.SetNode(n, GFxValue::VT_DisplayObject);
  return Detail::SetMember(parent, last, v);
}

}  // namespace Platform::GFx

// Copies up to the given length or the first zero character, whichever comes first. A null text
// gives an empty result that still counts as translated.
void GFxTranslator::TranslateInfo::SetResult(const GFxWChar* text, UPInt length) {
  UPInt n = 0;
  while (text && n < length && text[n]) ++n;
  // With no room even for the closing zero nothing is written and the translated flag is left as
  // it was.
  if (ResultCapacity == 0) return;
  // One place is kept for the closing zero, so a buffer of 1024 takes at most 1023 characters;
  // ResultLength doesn't count the zero.
  if (n >= ResultCapacity) n = ResultCapacity - 1;
  for (UPInt i = 0; i < n; ++i) pResult[i] = text[i];
  pResult[n] = 0;
  ResultLength = n;
  Translated = true;
  ResultHtml = false;
}

void GFxTranslator::TranslateInfo::SetResultHtml(const GFxWChar* html, UPInt length) {
  SetResult(html, length);
  // Must follow SetResult, which clears the HTML flag.
  ResultHtml = Translated;
}

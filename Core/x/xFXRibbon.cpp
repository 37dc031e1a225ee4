/*
 * Draws trails behind moving points: inserted joints age, and each update turns them into a
 * smoothed, textured strip of triangles. A ribbon's first insert borrows one of 32 activity
 * records, whose joint queue takes blocks from a pool that the ribbons share; deactivating returns
 * both. Each frame update_all has the active ribbons advance their clocks, fade or retire old
 * joints and render, which lets build fill the strip and then submits it. scene_enter must run
 * first, as activate refuses without the pool. build also settles pending normals and moves prevU,
 * so calling it changes the ribbon.
 */
#include "Core/x/xFXRibbon.h"

#include "Core/x/xMemMgr.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/World/Entity.h"

#include <algorithm>
#include <cmath>

namespace FX::Ribbon {

namespace {

constexpr int kBlockSize = 64, kBlockShift = 6, kMaxBlocks = 128, kActivities = 32;
// Quads of a strip drawn at once: their 6 indices each fit a draw's count.
constexpr int kQuadsPerDraw = 8192;
// Works as a mask because 64 * 128 = 8192 is a power of two: index 0 minus 1 becomes 8191, in slot
// 127. Keep the product a power of two and kBlockShift in step with kBlockSize.
constexpr u32 kWrapMask = kBlockSize * kMaxBlocks - 1;

// The shared joint storage: 128 blocks of 64 joints in a free ring; a
// block's joints are allocated the first time it is taken and kept.
struct block_data {
  // Block numbers in a byte, which limits kMaxBlocks to 256.
  u8 prev, next;
  u8 flags;  // 1: in the free ring
  joint_data* data;
};

// Blocks leave and rejoin at the head, so the last one given back is the first reused. take stops
// at one remaining block, so unlinking never has to deal with a ring that becomes empty.
struct tier_queue_allocator {
  block_data blocks[kMaxBlocks];
  int head = -1;

  bool full() const { return head < 0 || blocks[head].next == head; }
  int take() {
    if (full()) return -1;
    const int b = head;
    block_data& d = blocks[b];
    blocks[d.prev].next = d.next;
    blocks[d.next].prev = d.prev;
    head = d.next;
    d.flags = 0;
    if (!d.data)
      d.data = static_cast<joint_data*>(
          xMemAlloc(Memory::GlobalHeap, sizeof(joint_data) * kBlockSize, 0, eMemMgrTag_FXRibbon));
    return b;
  }
  // Links b between the tail and the old head. b must be a block from take that has not been given
  // back since, or the ring's links break.
  void give(int b) {
    block_data& d = blocks[b];
    if (head < 0) {
      d.prev = d.next = static_cast<u8>(b);
    } else {
      d.next = static_cast<u8>(head);
      d.prev = blocks[head].prev;
      blocks[d.prev].next = static_cast<u8>(b);
      blocks[head].prev = static_cast<u8>(b);
    }
    d.flags = 1;
    head = b;
  }
};

tier_queue_allocator* gAlloc = nullptr;

// A zeroed working array for one call: on the thread's scratch stack when it
// fits there, else a temporary block of the heap. A trail may hold every
// joint of the shared blocks, whose strip is larger than the scratch stack.
class WorkArray {
 public:
  // mem_ stays null when neither source has room, so callers test As before use. Arrays must be
  // released in reverse order of creation; build's array lives inside the lifetime of render's.
  WorkArray(u32 bytes, int align) : bytes_(bytes), mem_(xMemScratchPush(bytes, align)) {
    if (!mem_) {
      mem_ = xMemPushTemp(bytes);
      temp_ = true;
    }
  }
  ~WorkArray() {
    if (temp_)
      xMemPopTemp(mem_);
    else if (mem_)
      xMemScratchPop(mem_, bytes_);
  }
  WorkArray(const WorkArray&) = delete;
  WorkArray& operator=(const WorkArray&) = delete;
  template <typename T>
  T* As() const {
    return static_cast<T*>(mem_);
  }

 private:
  u32 bytes_;
  void* mem_;
  bool temp_ = false;
};

// A ribbon's joints, newest at the front; indices wrap at 8192, a block per
// 64 consecutive indices.
struct tier_queue {
  // Index of the newest joint; pushes move it down, so older joints have higher indices. With
  // first at 64, a push writes index 63 and needs a block for slot 0. At most 127 blocks can be
  // held, so the two ends never meet in one slot.
  u32 first = 0;
  int _size = 0;
  u8 blocks[kMaxBlocks] = {};

  joint_data& at(int i) {  // 0 the newest
    const u32 idx = (first + static_cast<u32>(i)) & kWrapMask;
    return gAlloc->blocks[blocks[idx >> kBlockShift]].data[idx & (kBlockSize - 1)];
  }
  joint_data& front() { return at(0); }
  joint_data& back() { return at(_size - 1); }
  // Would a push at the front need a new block?
  bool push_needs_block() const { return _size == 0 || (first & (kBlockSize - 1)) == 0; }
  // Nothing changes until a block is secured, so a false leaves the queue as it was. The new front
  // holds old contents until the caller fills it.
  bool push_front() {
    const u32 idx = (first - 1) & kWrapMask;
    if (push_needs_block()) {
      const int b = gAlloc->take();
      if (b < 0) return false;
      blocks[idx >> kBlockShift] = static_cast<u8>(b);
    }
    first = idx;
    ++_size;
    return true;
  }
  // The oldest joint has the highest index, so its block is empty once offset 0 goes: popping
  // index 128 frees slot 2. An emptied queue gives up its block too, which is why a push at size 0
  // takes a new one.
  void pop_back() {
    if (_size == 0) return;
    const u32 idx = (first + static_cast<u32>(_size) - 1) & kWrapMask;
    --_size;
    if (_size == 0 || (idx & (kBlockSize - 1)) == 0) gAlloc->give(blocks[idx >> kBlockShift]);
  }
  void clear() {
    while (_size > 0) pop_back();
  }
};

}  // namespace

struct activity_data {
  xFXRibbon* owner = nullptr;
  // Own index in gActivity; deactivate relies on it to find the slot to swap.
  int position = 0;
  tier_queue joints;
  u32 curve_index = 0;
  float ilife = 1.0f;
  // Milliseconds: the ribbon's clock since activation and the life of a joint. ilife is the
  // inverse life in seconds, used to place an age on the curve.
  u32 mtime = 0, mlife = 1000;
  bool mFadeOut = false, mExtendMode = false;
  float currentFrame = 0.0f;
  float alphaModifier = 1.0f;
  float texture_offset = 0.0f, texture_increment_scale = 1.0f;
  World::ImmediatePrototypeEntity* entity = nullptr;
};

namespace {

// The first gActivitiesUsed entries are in use, the rest free; activate and deactivate keep this
// split.
activity_data* gActivity[kActivities];
int gActivitiesUsed = 0;

const curve_node kDefaultCurve[2] = {{0.0f, {0xFFFFFFFF}, 1.0f}, {1.0f, {0xFFFFFFFF}, 1.0f}};

float Dist(const xVec3& a, const xVec3& b) { return (a - b).length(); }

xVec3 Normalised(const xVec3& v) {
  const float l = v.length();
  return l > 0.0f ? v * (1.0f / l) : v;
}

// The added 0.5 rounds to nearest: 10 to 20 at 0.25 gives 12.5, then 13. s must lie within 0 to 1
// for the result to fit a byte.
u8 Lerp8(u8 a, u8 b, float s) {
  return static_cast<u8>(static_cast<float>(a) + (static_cast<float>(b) - a) * s + 0.5f);
}

xColor LerpColor(xColor a, xColor b, float s) {
  xColor c{0};
  for (int i = 0; i < 4; ++i) c.set_byte(i, Lerp8(a.byte(i), b.byte(i), s));
  return c;
}

}  // namespace

// Drops act without giving it back, so an active ribbon has to be deactivated first.
void xFXRibbon::create() {
  act = nullptr;
  cfg = nullptr;
  prevU = 0.0f;
}

void xFXRibbon::load_default_config(config_type& c) {
  c = config_type{};
  c.width = 1.0f;
  c.life_time = 1.0f;
  c.flags = 0;
  c.curve = kDefaultCurve;
  c.curve_size = 2;
}

// Keeps the pointer, not a copy: the config must outlive its use here. Without an activity only
// the pointer is stored, and activate calls this again to derive the rest. A life of 1.5 s gives
// mlife 1500.
void xFXRibbon::set_config(const config_type* config) {
  cfg = config;
  if (!act || !cfg) return;
  if (const World::EntityManager* mgr = World::GetEntityManager())
    if (World::EntityHandleBase* h = mgr->FindHandle(cfg->entity))
      if (World::Entity* e = h->GetEntity(); e && e->typeID == Util::RTTID_ImmediateModel)
        act->entity = static_cast<World::ImmediatePrototypeEntity*>(e);
  act->ilife = cfg->life_time > 0.0f ? 1.0f / cfg->life_time : 0.0f;
  act->mlife = static_cast<u32>(1000.0f * cfg->life_time);
}

bool xFXRibbon::activate() {
  if (act) return true;
  if (gActivitiesUsed >= kActivities || !gAlloc) return false;
  activity_data* a = gActivity[gActivitiesUsed];
  a->position = gActivitiesUsed++;
  a->owner = this;
  a->mtime = 0;
  a->currentFrame = 0.0f;
  a->alphaModifier = 1.0f;
  a->texture_offset = 0.0f;
  a->texture_increment_scale = 1.0f;
  a->mFadeOut = a->mExtendMode = false;
  a->entity = nullptr;
  // Set before set_config, which returns early while act is null.
  act = a;
  set_config(cfg);
  return true;
}

void xFXRibbon::deactivate() {
  if (!act) return;
  act->joints.clear();
  // The last active record fills the hole. With 5 in use, releasing position 1 moves record 4
  // there and parks the released one at 4, just past the new count of 4.
  const int last = gActivitiesUsed - 1;
  activity_data* other = gActivity[last];
  std::swap(gActivity[act->position], gActivity[last]);
  other->position = act->position;
  act->position = last;
  act->owner = nullptr;
  --gActivitiesUsed;
  act = nullptr;
}

// True means the front joint is ready for the caller to fill, whether newly pushed or reused.
// False means the point is dropped: no activity or no block was available.
bool xFXRibbon::add_joint(const xVec3& p) {
  if (!activate()) return false;
  tier_queue& q = act->joints;
  if (q._size > 1 && act->mExtendMode) {
    const xVec3& s = q.at(1).loc;
    if (s.x == p.x && s.y == p.y && s.z == p.z) return true;  // the caller writes over the front
    act->mExtendMode = false;
    const float d = Dist(p, q.at(1).loc);
    if (!q.push_front()) return false;
    q.front().distanceToNextJoint = d;
    return true;
  }
  // On this path a ribbon gives up its own oldest joints when the pool is exhausted, popping until
  // one of its blocks comes free. With no joints of its own it has nothing to give, and the push
  // fails.
  act->mExtendMode = true;
  while (q.push_needs_block() && gAlloc->full() && q._size > 0) q.pop_back();
  if (!q.push_front()) return false;
  q.front().distanceToNextJoint = q._size > 1 ? Dist(p, q.at(1).loc) : 0.0f;
  return true;
}

void xFXRibbon::insert(const xVec3& position, const xVec3& normal, float) {
  if (!add_joint(position)) return;
  joint_data& j = act->joints.front();
  j.loc = position;
  j.norm = Normalised(normal);
  j.born = act->mtime;
}

void xFXRibbon::insert(const xVec3& position, float) {
  if (!add_joint(position)) return;
  joint_data& j = act->joints.front();
  j.loc = position;
  j.norm = {0, 0, 0};
  // A mark instead of a time: the joint does not age until build, which needs two joints, gives it
  // a normal and a birth time.
  j.born = kNoNormal;
}

void xFXRibbon::clear() { deactivate(); }

// Empties the trail but keeps the activity and its running clock, unlike clear, which gives the
// activity back.
void xFXRibbon::Reset() {
  if (!act) return;
  act->mFadeOut = act->mExtendMode = false;
  // The trail that follows is drawn whole, not at what the fade had left.
  act->alphaModifier = 1.0f;
  act->joints.clear();
}

void xFXRibbon::StartFade() {
  if (act) act->mFadeOut = true;
}

int xFXRibbon::size() const { return act ? act->joints._size : 0; }

// Seconds until the newest joint expires, and with it the whole trail. A joint still waiting for
// its normal counts as age 0.
float xFXRibbon::time_remaining() const {
  if (!act || act->joints._size == 0 || !cfg) return 0.0f;
  const u32 born = act->joints.front().born;
  const float age = born == kNoNormal ? 0.0f : static_cast<float>(act->mtime - born) / 1000.0f;
  return cfg->life_time - age;
}

void xFXRibbon::update(float dt) {
  if (!act) return;
  // The fraction of a millisecond is dropped: a dt of 1/60 adds 16. Ages are unsigned differences,
  // so they stay right if the clock wraps.
  act->mtime += static_cast<u32>(1000.0f * dt);
  act->currentFrame += dt * (cfg ? cfg->mTexAnim.fps : 0.0f);
  if (act->mFadeOut) {
    // A fade takes about a second whatever the joint life. At a dt of 0.25 the modifier goes 0.75,
    // 0.5, 0.25, 0, and the fifth update clears the ribbon. clear nulls act, hence the return.
    act->alphaModifier -= dt;
    if (act->alphaModifier < 0.0f) {
      clear();
      return;
    }
  }
  tier_queue& q = act->joints;
  while (q._size > 0) {
    joint_data& oldest = q.back();
    // Joints are in order of age, so once the oldest is within its life the others are too.
    if (oldest.born == kNoNormal || act->mtime - oldest.born < act->mlife) break;
    if (q._size == 1) {
      q.pop_back();
      break;
    }
    joint_data& second = q.at(q._size - 2);
    const u32 oldAge = act->mtime - oldest.born;
    const u32 secondAge = second.born == kNoNormal ? 0 : act->mtime - second.born;
    // Born in the same frame as the next one and exactly a life old: there
    // is nothing to slide along, so the oldest goes.
    if (secondAge > act->mlife || secondAge == oldAge) {
      q.pop_back();
      continue;
    }
    // Slides the tail along its last segment to the point exactly one life old, so the trail
    // shrinks smoothly. With mlife 1000 and ages 1100 and 900, f is 0.5: halfway to the second
    // joint.
    const float f = static_cast<float>(act->mlife - secondAge) / static_cast<float>(oldAge - secondAge);
    oldest.loc = second.loc + (oldest.loc - second.loc) * f;
    oldest.norm = Normalised(second.norm + (oldest.norm - second.norm) * f);
    oldest.born = act->mtime - act->mlife;
    break;
  }
  render();
}

// Returns the number of steps written, two vertices each, or 0 when nothing can be built. Three
// joints give 2 * 4 + 1 = 9 steps, so out needs room for 18 vertices.
int xFXRibbon::build(strip_vertex* out, int maxSteps) {
  if (!act || !cfg || act->joints._size < 2) return 0;
  tier_queue& q = act->joints;
  const int n = q._size;
  const int steps = (n - 1) * 4 + 1;
  if (steps > maxSteps) return 0;
  // Oldest first: joint k is q.at(n - 1 - k).
  auto J = [&](int k) -> joint_data& { return q.at(n - 1 - std::clamp(k, 0, n - 1)); };
  // Tip normals and per-joint colour and half-width.
  for (int k = 0; k < n; ++k) {
    joint_data& j = J(k);
    // Settled once: after this the joint has a birth time, and its normal stays even if later
    // joints bend the trail.
    if (j.born != kNoNormal) continue;
    j.born = act->mtime;
    const xVec3 d = J(k + 1).loc - J(k - 1).loc;
    if (std::fabs(d.length2()) <= 0.00001f) {
      j.norm = {1, 0, 0};
      continue;
    }
    const xVec3 dn = Normalised(d);
    const float ax = std::fabs(dn.x), ay = std::fabs(dn.y), az = std::fabs(dn.z);
    // The axis least aligned with the trail keeps the cross product well away from zero. A trail
    // along z picks y and gets the normal (-1, 0, 0).
    const xVec3 axis = ax < ay && ax < az ? xVec3{1, 0, 0} : ay < az ? xVec3{0, 1, 0} : xVec3{0, 0, 1};
    j.norm = Normalised(dn.cross(axis));
  }
  // Start at the last curve segment. Joints are evaluated oldest first, so their ages fall and
  // Eval needs to step the index downward only.
  act->curve_index = cfg->curve_size >= 2 ? cfg->curve_size - 2 : 0;
  auto Eval = [&](const joint_data& j, xColor& color, float& width) {
    color = {0xFFFFFFFF};
    width = cfg->width;
    if (cfg->curve_size == 0 || !cfg->curve) return;
    if (cfg->curve_size == 1) {
      color = cfg->curve[0].color;
      width *= cfg->curve[0].scale;
      return;
    }
    const float age = static_cast<float>(act->mtime - j.born) / 1000.0f;
    const float t = std::min(1.0f, age * act->ilife);
    u32& i = act->curve_index;
    while (i > 0 && !(t >= cfg->curve[i].time && t <= cfg->curve[i + 1].time)) --i;
    const curve_node &a = cfg->curve[i], &b = cfg->curve[i + 1];
    const float span = b.time - a.time;
    const float s = span != 0.0f ? std::clamp((t - a.time) / span, 0.0f, 1.0f) : 0.0f;
    color = LerpColor(a.color, b.color, s);
    width *= a.scale + (b.scale - a.scale) * s;
  };
  // Steps: points by Catmull-Rom over the four joints around each segment.
  int step = 0;
  auto Emit = [&](const xVec3& p, const xVec3& nrm, float half, xColor c) {
    c.set_byte(3, static_cast<u8>(static_cast<float>(c.a()) * std::clamp(act->alphaModifier, 0.0f, 1.0f)));
    out[2 * step] = {p + nrm * half, c, 0.0f, 0.0f};
    out[2 * step + 1] = {p - nrm * half, c, 0.0f, 1.0f};
    ++step;
  };
  xColor c0, c1;
  float w0 = 0, w1 = 0;
  for (int k = 0; k + 1 < n; ++k) {
    const xVec3 &p0 = J(k - 1).loc, &p1 = J(k).loc, &p2 = J(k + 1).loc, &p3 = J(k + 2).loc;
    Eval(J(k), c0, w0);
    Eval(J(k + 1), c1, w1);
    for (int s = 0; s < 4; ++s) {
      const float t = 0.25f * static_cast<float>(s), t2 = t * t, t3 = t2 * t;
      // The weights sum to 1 and at t = 0 give p1 itself, so the curve passes through the joints.
      // At t = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625. At the trail's ends J repeats the
      // end joint.
      const xVec3 p = p0 * (-0.5f * t + t2 - 0.5f * t3) + p1 * (1.0f - 2.5f * t2 + 1.5f * t3) +
                      p2 * (0.5f * t + 2.0f * t2 - 1.5f * t3) + p3 * (-0.5f * t2 + 0.5f * t3);
      const xVec3 nrm = J(k).norm + (J(k + 1).norm - J(k).norm) * t;
      Emit(p, nrm, 0.5f * (w0 + (w1 - w0) * t), LerpColor(c0, c1, t));
    }
  }
  // Segments stop at t = 0.75, so the newest joint needs a step of its own.
  Eval(J(n - 1), c1, w1);
  Emit(J(n - 1).loc, J(n - 1).norm, 0.5f * w1, c1);

  // Texture u along the strip.
  const u32 mode = cfg->flags & 3;
  const float width = cfg->width != 0.0f ? cfg->width : 1.0f;
  auto Share = [&](int st) {  // a quarter of the step's segment
    const int seg = std::min(st / 4, n - 2);
    return J(seg + 1).distanceToNextJoint * 0.25f;
  };
  // One u per step.
  const WorkArray usArray(static_cast<u32>(sizeof(float)) * static_cast<u32>(steps), 4);
  auto* us = usArray.As<float>();
  if (!us) return 0;
  if (mode == 0 || mode == 2) {
    // Runs from the newest step back to the oldest. With prevU 0.25, a newest segment of length 2
    // and width 1, the last u is 0.25 - 0.5 = -0.25, and prevU becomes 0.75. During a fade prevU
    // holds still, and so does the texture.
    us[steps - 1] = act->mFadeOut ? prevU : prevU - Share(steps - 1) / width;
    us[steps - 2] = prevU;
    for (int st = steps - 3; st >= 0; --st) us[st] = us[st + 1] + Share(st) / width;
    prevU = us[steps - 1] - std::floor(us[steps - 1]);
  } else {
    // Spreads the texture over the strip whatever its length: 5 steps with no offset and scale 1
    // get 1, 0.8, 0.6, 0.4, 0.2 from the oldest.
    const float fall = act->texture_increment_scale / static_cast<float>(steps);
    for (int st = 0; st < steps; ++st) us[st] = 1.0f - act->texture_offset - fall * static_cast<float>(st);
  }
  const float scrollU = (cfg->flags & 0x10) ? cfg->mUVanim[0] * static_cast<float>(act->mtime) / 1000.0f : 0.0f;
  const float scrollV = (cfg->flags & 0x10) ? cfg->mUVanim[1] * static_cast<float>(act->mtime) / 1000.0f : 0.0f;
  int column = 0, row = 0;
  float cols = 1.0f, rows = 1.0f;
  if (cfg->flags & 0x20) {
    cols = std::max(1.0f, cfg->mTexAnim.cols), rows = std::max(1.0f, cfg->mTexAnim.rows);
    // Wraps the frame count into the sheet: 4 by 2 cells make 8 frames, so currentFrame 10 gives
    // 1.25 cycles and frame 2, at column 2, row 0. A u of 0.5 then maps to 2.5 / 4 = 0.625.
    const int frames = static_cast<int>(cols * rows);
    const float cycles = act->currentFrame / static_cast<float>(frames);
    const int frame = static_cast<int>((cycles - std::floor(cycles)) * static_cast<float>(frames));
    column = frame % static_cast<int>(cols), row = frame / static_cast<int>(cols);
  }
  for (int st = 0; st < steps; ++st)
    for (int side = 0; side < 2; ++side) {
      strip_vertex& v = out[2 * st + side];
      float tu = us[st], tv = static_cast<float>(side);
      if (mode == 2) std::swap(tu, tv);
      tu += scrollU, tv += scrollV;
      if (cfg->flags & 0x20) tu = (static_cast<float>(column) + tu) / cols, tv = (static_cast<float>(row) + tv) / rows;
      v.u = tu, v.v = tv;
    }
  return steps;
}

void xFXRibbon::render() {
  if (!act || act->joints._size < 2) return;
  const int steps = (act->joints._size - 1) * 4 + 1;
  const WorkArray stripArray(static_cast<u32>(sizeof(strip_vertex) * 2 * steps), 16);
  auto* strip = stripArray.As<strip_vertex>();
  if (!strip) return;
  const int built = build(strip, steps);
  if (built < 2 || !act->entity || !World::WorldPrivate::primaryScene) return;
  // A draw's index count is a 16-bit word: a long strip is drawn in pieces,
  // each starting on the step the one before ended on.
  for (int first = 0; first + 1 < built; first += kQuadsPerDraw) {
    // 2501 joints make 10001 steps, drawn as 8192 and then 1808 quads. Indices restart at 0 in
    // each piece, so they fit 16 bits.
    const int quads = std::min(kQuadsPerDraw, built - 1 - first);
    const int verts = 2 * (quads + 1);
    World::ImmediateContext<Vuva::ImmediateVertex> ctx(act->entity, 0, verts, 2 * quads, 6 * quads, false, nullptr,
                                                        nullptr, Graphics::PRIM_TRILIST);
    if (!ctx.Valid()) return;  // the frame's build memory is used up
    for (int i = 0; i < verts; ++i) {
      const strip_vertex& s = strip[2 * first + i];
      ctx.verts[i].Assign(s.pos.x, s.pos.y, s.pos.z, s.color.rgba, s.u, s.v);
    }
    for (int k = 0; k < quads; ++k) {
      const u16 a = static_cast<u16>(2 * k), b = static_cast<u16>(a + 1), c = static_cast<u16>(a + 2),
                d = static_cast<u16>(a + 3);
      // a and b are the two sides of one step, c and d those of the next; both triangles share the
      // edge b-c and wind the same way.
      const u16 tri[6] = {a, b, c, b, d, c};
      for (int i = 0; i < 6; ++i) ctx.indices[6 * k + i] = tri[i];
    }
    ctx.AddToScene(World::WorldPrivate::primaryScene);
  }
}

// Builds a new pool and new records without touching any ribbon's act, so ribbons from before must
// be deactivated earlier or go through create again.
void scene_enter() {
  gAlloc = static_cast<tier_queue_allocator*>(
      xMemAlloc(Memory::GlobalHeap, sizeof(tier_queue_allocator), 0, eMemMgrTag_FXRibbon));
  new (gAlloc) tier_queue_allocator();
  for (int b = 0; b < kMaxBlocks; ++b) {
    gAlloc->blocks[b] = {static_cast<u8>((b + kMaxBlocks - 1) % kMaxBlocks), static_cast<u8>((b + 1) % kMaxBlocks),
                         1, nullptr};
  }
  gAlloc->head = 0;
  // Take 127 blocks and give them back, so their joints exist from the start.
  int taken[kMaxBlocks];
  int count = 0;
  for (int b; (b = gAlloc->take()) >= 0;) taken[count++] = b;
  // Giving back in reverse restores the order 0 to 127. Block 127 stays at the tail, is never
  // handed out and never gets joints, so later takes need no heap memory.
  for (int i = count - 1; i >= 0; --i) gAlloc->give(taken[i]);
  for (activity_data*& a : gActivity) {
    a = static_cast<activity_data*>(xMemAlloc(Memory::GlobalHeap, sizeof(activity_data), 0, eMemMgrTag_FXRibbon));
    new (a) activity_data();
  }
  for (int i = 0; i < kActivities; ++i) gActivity[i]->position = i;
  gActivitiesUsed = 0;
}

// When a ribbon deactivates itself, the record swapped into its place comes from the end and has
// already been updated, so none is skipped or run twice.
void update_all(float dt) {
  // A ribbon may deactivate while updating (its fade ends): walk from the end.
  for (int i = gActivitiesUsed - 1; i >= 0; --i)
    if (i < gActivitiesUsed && gActivity[i]->owner) gActivity[i]->owner->update(dt);
}

// Counts whole free blocks, not the room left in partly filled ones: 127 * 64 = 8128 right after
// scene_enter.
int joints_free() {
  if (!gAlloc || gAlloc->head < 0) return 0;
  int n = 0;
  for (int b = gAlloc->head;; b = gAlloc->blocks[b].next) {
    ++n;
    if (gAlloc->blocks[b].next == gAlloc->head) break;
  }
  return (n - 1) * kBlockSize;  // the head's block is never handed out
}

int activities_used() { return gActivitiesUsed; }

}  // namespace FX::Ribbon

void xFXUpdate(float dt) {
  FX::Ribbon::update_all(dt);
}

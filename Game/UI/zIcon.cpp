/*
 * Places an icon in the world, at a fixed offset or over a target object, and hands it to the icon
 * tracker for up to four players. Setup has to run before the first update, since it reads the
 * offset and finds the target. Enabling asks the tracker for a slot and disabling returns it;
 * attaching and detaching go through the same two methods. UpdateAndRender rebuilds the position
 * from offset and target each time, works out fade and scale from each player's distance and
 * updates the slot.
 */
#include "Game/UI/zIcon.h"

#include "Core/x/TemplateEntity.h"
#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Platform/OS/OS.h"
#include "Game/AI/zNPCBase.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"

#include <algorithm>

// Copies the settings only for types within the animated range; otherwise out is left as it was,
// which is why zIconDistanceAnim passes a zeroed one.
void zIconGetDistanceAnimStruct(const Vuva::Icon& asset, s32 type, Vuva::DistanceAnim* out) {
  if (out && type >= Vuva::eDistanceAnimTypes_FadeScale && type <= Vuva::eDistanceAnimTypes_Fade)
    *out = asset.DistAnim.anim;
}

void zIconDistanceAnim(const Vuva::Icon& asset, float d2, float& alpha, float& scale) {
  const s32 type = asset.DistAnim.type;
  Vuva::DistanceAnim anim{};
  zIconGetDistanceAnimStruct(asset, type, &anim);
  const float minD = anim.MinDistance, maxD = anim.MaxDistance;
  // The distance tests also guard the divisions below: minD must be above 0 for d2 / m2, and maxD
  // above minD for M2 - m2.
  if (type == Vuva::eDistanceAnimTypes_NoAnim || type < 0 || type > Vuva::eDistanceAnimTypes_NoAnim ||
      minD <= 0.0f || maxD <= minD) {
    alpha = scale = 1.0f;
    return;
  }
  const float m2 = minD * minD, M2 = maxD * maxD;
  const float s = anim.MinScale / 100.0f;
  if (d2 <= m2) {
    // Close up the icon fades with the square of the distance: at half of MinDistance alpha is
    // 0.25.
    if (type != Vuva::eDistanceAnimTypes_Scale) alpha = d2 / m2;
    return;
  }
  // Falls from 1 at MinDistance, in step with the squared distance, and stops at MinScale percent.
  // With distances 10 and 20 and MinScale 40, d2 = 250 gives 150 / 300 = 0.5 and so v = 0.5; at d2
  // = 400 the 1.0 is capped to 0.6 and v = 0.4.
  const float v = 1.0f - std::min(std::max((d2 - m2) / (M2 - m2), 0.0f), 1.0f - s);
  if (type != Vuva::eDistanceAnimTypes_Scale) alpha = v;
  if (type != Vuva::eDistanceAnimTypes_Fade) scale = v;
}

// --- The icon object -----------------------------------------------------------------------------

namespace Vuva {

namespace {

constinit const Schema::Field kDistanceAnimFields[] = {
    SCHEMA_VALUE(DistanceAnim, MinDistance),
    SCHEMA_VALUE(DistanceAnim, MaxDistance),
    SCHEMA_VALUE(DistanceAnim, MinScale),
};
constinit const Schema::Record kDistanceAnimRecord =
    SCHEMA_RECORD(DistanceAnim, "DistanceAnim", kDistanceAnimFields, 4);

constinit const Schema::Field kIconDistAnimFields[] = {
    SCHEMA_VALUE(IconDistAnim, type),
    SCHEMA_EMBED(IconDistAnim, anim, kDistanceAnimRecord),
};
constinit const Schema::Record kIconDistAnimRecord =
    SCHEMA_RECORD(IconDistAnim, "IconDistAnim", kIconDistAnimFields, 4);

constinit const Schema::Field kIconFields[] = {
    SCHEMA_EMBED(Icon, base, kxBaseAssetRecord),
    SCHEMA_VALUE(Icon, Symbol),
    SCHEMA_EMBED(Icon, DistAnim, kIconDistAnimRecord),
    SCHEMA_VALUE(Icon, AttachTo),
    SCHEMA_VALUE(Icon, Offset),
    SCHEMA_VALUE(Icon, ShowDistanceText),
    SCHEMA_EMBED(Icon, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Schema::Record kIconRecord = SCHEMA_RECORD(Icon, "Icon", kIconFields, 8);

SCHEMA_REGISTER(kIconRecord, Schema::kTypeTable | Schema::kWmlCase);

}  // namespace Vuva

namespace {

const u32 kEventAttachToObject = xStrHash("AttachToObject");
const u32 kEventDetachFromObject = xStrHash("DetachFromObject");

xVec3 OffsetOf(const Vuva::Icon* a) { return {a->Offset[0], a->Offset[1], a->Offset[2]}; }

}  // namespace

zIcon::zIcon(World::EntityHandleBase* handle, const Vuva::Icon* a) : World::xJQEntity(handle) { Init(a); }

zIcon::~zIcon() {
  // An icon destroyed while it still holds a slot would otherwise keep it taken.
  if (iconSlot.Held()) zIconTracker::Get()->ReturnSlot(iconSlot, -1);
}

World::Entity* zIcon::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zIcon, Vuva::Icon>(handle, asset);
}

// The asset must not be null and has to stay in memory, as asset and linkArray point into it. The
// slot starts as kNoSlot because none is taken before Enable.
void zIcon::Init(const Vuva::Icon* a) {
  xBaseInit(this, &a->base);
  asset = a;
  eventFunc = &zIcon::EventWrapper;
  linkArray = &a->EventLinksNew;
  iconSlot.Data = zIconTracker::kNoSlot;
}

void zIcon::EventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  if (auto* icon = dynamic_cast<zIcon*>(to)) icon->HandleEvent(from, event, params);
}

void zIcon::Setup() {
  iconOffset = OffsetOf(asset);
  Reset();
}

// Looks up the asset's target again, replacing one set by an attach event, but leaves iconOffset
// alone.
void zIcon::Reset() {
  const u64 uid = asset->AttachTo;
  target = uid ? zSceneFindObject(uid) : nullptr;
  iconScale = iconAlpha = 1.0f;
}

// linkArray points into the asset, so the two have to change together; if the lookup fails both
// keep their old values.
void zIcon::DebugReset() {
  if (const auto* a = static_cast<const Vuva::Icon*>(World::GetEntityManager()->FindAsset(id))) {
    asset = a;
    linkArray = &a->EventLinksNew;
  }
}

void zIcon::HandleEvent(xBase* from, u32 event, Vuva::EventAny* params) {
  if (event == eEvent_Enable) {
    Enable();
  } else if (event == eEvent_Disable) {
    Disable();
  } else if (event == eEvent_Reset) {
    Reset();
  } else if (event == eEvent_DebugReset) {
    DebugReset();
  } else if (event == kEventAttachToObject) {
    const u64 uid = params ? params->U64(0) : 0;
    // Uid 0, or no parameters at all, attaches the icon to the event's sender.
    xBase* object = uid ? zSceneFindObject(uid) : from;
    xVec3 offset = iconOffset;
    // The uid takes bytes 0 to 7 and the three offset floats bytes 8 to 19, hence 20; shorter
    // parameters keep the present offset.
    if (params && params->Size() >= 20) offset = {params->F32(8), params->F32(12), params->F32(16)};
    AttachToObject(dynamic_cast<World::xJQEntity*>(object), &offset);
  } else if (event == kEventDetachFromObject) {
    DetachFromObject();
  }
}

// The icon is enabled even when no slot is free, so being enabled does not mean that it holds one.
void zIcon::Enable() {
  const u8 frame = zIconTracker::GetIconFrame(3, asset->Symbol);
  zIconTracker::Get()->AcquireFreeSlot(iconSlot, frame, -1, nullptr);
  xBaseEnable(this);
  if (iconSlot.Held())
    OSReport("Icon %016llx: takes slot %u with frame %u\n", static_cast<unsigned long long>(id), iconSlot.Data,
             frame);
  else
    OSReport("Icon %016llx: enabled, but no icon slot is free\n", static_cast<unsigned long long>(id));
}

void zIcon::Disable() {
  const bool held = iconSlot.Held();
  // Copied before ReturnSlot so that the report can name the slot that was held.
  const u8 slot = iconSlot.Data;
  zIconTracker::Get()->ReturnSlot(iconSlot, -1);
  xBaseDisable(this);
  if (held) OSReport("Icon %016llx: slot %u given back\n", static_cast<unsigned long long>(id), slot);
}

void zIcon::AttachToObject(World::xJQEntity* object, const xVec3* offset) {
  target = object;
  if (offset) iconOffset = *offset;
  if (!xBaseIsEnabled(this)) Enable();
}

void zIcon::DetachFromObject() {
  target = nullptr;
  Disable();
}

void zIcon::ProcessIconChangeAttachedMessage(u64 uid) {
  if (uid == 0) {
    DetachFromObject();
    return;
  }
  // A uid that finds no entity leaves the present attachment as it is; the null offset keeps
  // iconOffset.
  if (auto* object = dynamic_cast<World::xJQEntity*>(zSceneFindObject(uid))) AttachToObject(object, nullptr);
}

// Writes the target's position to out, or returns false when it gets none; attachedBaseType is set
// even then. It can also change the icon itself: the player case raises iconPos and a dead NPC
// detaches it, so the caller has to set iconPos beforehand and check target afterwards.
bool zIcon::GetTargetPosition(xBase* t, xVec3& out) {
  switch (t->baseType) {
    case Util::RTTID_PlayerJQ: {
      attachedBaseType = eSupportedBaseTypes_Player;
      auto* player = dynamic_cast<xEnt*>(t);
      if (!player) return false;
      if (auto* common = dynamic_cast<zNetCommonPlayer*>(t)) iconPos.y += common->GetCapsuleHeight();
      out = player->GetPosition();
      return true;
    }
    case Util::RTTID_NPC_Entity:
    case Util::RTTID_NPC_Base: {
      attachedBaseType = eSupportedBaseTypes_NPC;
      auto* npc = dynamic_cast<zNPCBase*>(t);
      if (npc && !npc->alive) {
        DetachFromObject();
        return false;
      }
      auto* ent = dynamic_cast<xEnt*>(t);
      if (!ent) return false;
      out = ent->GetPosition();
      return true;
    }
    case Util::RTTID_Platform:
    case Util::RTTID_SimpleObjectJQ:
    case Util::RTTID_FloatingCollectible: {
      attachedBaseType = eSupportedBaseTypes_Entity;
      auto* ent = dynamic_cast<xEnt*>(t);
      if (!ent) return false;
      out = ent->GetPosition();
      return true;
    }
    case Util::RTTID_TemplateInst: {
      attachedBaseType = eSupportedBaseTypes_Template;
      auto* tmpl = dynamic_cast<World::TemplateEntity*>(t);
      World::xJQEntity* primary = tmpl ? tmpl->GetPrimaryMember() : nullptr;
      // The member's own case supplies the position and overwrites attachedBaseType. The primary
      // != t test stops a template that is its own primary member from recursing without end.
      return primary && primary != t && GetTargetPosition(primary, out);
    }
    case Util::RTTID_Reserved228:
    case Util::RTTID_Reserved229:
      attachedBaseType = eSupportedBaseTypes_Fixed;
      // No position is read, so the caller uses iconOffset alone as the world position.
      return false;
    default: {
      attachedBaseType = eSupportedBaseTypes_Other;
      auto* e = dynamic_cast<World::xJQEntity*>(t);
      const xMat4x3* m = e ? e->DriveGetCurMat(0) : nullptr;
      if (!m) return false;
      out = m->pos;
      return true;
    }
  }
}

void zIcon::GetDistanceAnimStruct(s32 type, Vuva::DistanceAnim* out) const {
  zIconGetDistanceAnimStruct(*asset, type, out);
}

void zIcon::UpdateAndRender(float) {
  if (!xBaseIsEnabled(this) || asset->Symbol == 0) return;
  // Started afresh from the offset at each update; otherwise the target positions added below
  // would pile up.
  iconPos = iconOffset;
  if (target) {
    xVec3 p{};
    if (GetTargetPosition(target, p)) {
      iconPos += p;
    } else if (!target) {
      return;  // the target was dropped
    }
  }
  const int count = std::min(zPlayerCount(), 4);
  for (int i = 0; i < count; ++i) {
    zNetPlayer* player = zPlayerAt(i);
    if (!player || player->playerActivationState == 0 || player->IsHidden() || !player->HasViewport() ||
        player->IsAI())
      continue;
    const xVec3 d = player->GetPosition() - iconPos;
    // The squared distance is what zIconDistanceAnim compares, so no square root is needed.
    zIconDistanceAnim(*asset, d.x * d.x + d.y * d.y + d.z * d.z, iconAlpha, iconScale);
    u32 flags = zIconTracker::kKeepOnScreen;
    if (asset->ShowDistanceText) flags |= zIconTracker::kShowDistance;
    zIconTracker::Get()->UpdateIcon(iconSlot, iconPos, player->GetPlayerIndex(), flags, iconAlpha, iconScale);
  }
}

static const Util::RTTID_Registrar gIconRegistrar(Util::RTTID_Icon, nullptr, &zIcon::Create);

/*
 * Registers the records and factories of three asset types and runs the speech recognizer, which
 * keeps a target position, a radius, an angle's cosine and a flag for whether recognition is on.
 * Construction binds the asset, the event handler and the links; it resolves no position, which is
 * left to the reset events. Reset reads the asset and finds the position, and the start and stop
 * events then switch the flag. The two Natal entities set up their base and nothing more here.
 */
#include "Game/Player/zSpeechRecognizer.h"

#include "Core/x/TemplateEntity.h"
#include "Core/x/xEnt.h"
#include "Core/x/xModel.h"
#include "Engine/Util/RTTID.h"

#include <cmath>

namespace Vuva {

namespace {
// The Fixed and Attached fields describe the same bytes in two ways, and PositionType tells which
// one holds. Attached.object covers Fixed.x and Fixed.y, Attached.radius lies on Fixed.z, and
// Attached.offset starts at Fixed.radius. Offsets are written out by hand, so they have to follow
// the union's layout.
constinit const Schema::Field kSpeechRecognizerFields[] = {
    SCHEMA_EMBED(zSpeechRecognizerAsset, base, kxBaseAssetRecord),
    ::Schema::ValueField<BE<float>>("uPositionType.Fixed.x", offsetof(zSpeechRecognizerAsset, uPositionType) + 0),
    ::Schema::ValueField<BE<float>>("uPositionType.Fixed.y", offsetof(zSpeechRecognizerAsset, uPositionType) + 4),
    ::Schema::ValueField<BE<float>>("uPositionType.Fixed.z", offsetof(zSpeechRecognizerAsset, uPositionType) + 8),
    ::Schema::ValueField<BE<float>>("uPositionType.Fixed.radius", offsetof(zSpeechRecognizerAsset, uPositionType) + 12),
    ::Schema::ValueField<BE<u64>>("uPositionType.Attached.object", offsetof(zSpeechRecognizerAsset, uPositionType)),
    ::Schema::ValueField<BE<float>>("uPositionType.Attached.radius", offsetof(zSpeechRecognizerAsset, uPositionType) + 8),
    ::Schema::ValueField<BE<float>[3]>("uPositionType.Attached.offset",
                                       offsetof(zSpeechRecognizerAsset, uPositionType) + 12),
    SCHEMA_VALUE(zSpeechRecognizerAsset, PositionType),
    SCHEMA_VALUE(zSpeechRecognizerAsset, Angle),
    SCHEMA_VALUE(zSpeechRecognizerAsset, InitiallyStarted),
    SCHEMA_ARRAY(zSpeechRecognizerAsset, CommandGroup, Schema::Data(1, {}, 4)),
    SCHEMA_EMBED(zSpeechRecognizerAsset, EventLinksNew, kLinkAssetRecord),
};
constinit const Schema::Field kNatalPoseFields[] = {
    SCHEMA_EMBED(zNatalPoseAsset, base, kxBaseAssetRecord),
};
constinit const Schema::Field kNatalMaskEvaluatorFields[] = {
    SCHEMA_EMBED(zNatalMaskEvaluatorAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zNatalMaskEvaluatorAsset, Threshold),
    SCHEMA_VALUE(zNatalMaskEvaluatorAsset, feature),
    SCHEMA_VALUE(zNatalMaskEvaluatorAsset, rule),
    SCHEMA_VALUE(zNatalMaskEvaluatorAsset, visualizationIndex),
    SCHEMA_ARRAY(zNatalMaskEvaluatorAsset, requirements, Schema::Data(1, {}, 4)),
};
}  // namespace

constinit const Schema::Record kSpeechRecognizerRecord =
    SCHEMA_RECORD(zSpeechRecognizerAsset, "SpeechRecognizer", kSpeechRecognizerFields, 8);
SCHEMA_REGISTER(kSpeechRecognizerRecord, Schema::kTypeTable | Schema::kWmlCase);
constinit const Schema::Record kNatalPoseRecord = SCHEMA_RECORD(zNatalPoseAsset, "NatalPose", kNatalPoseFields, 8);
SCHEMA_REGISTER(kNatalPoseRecord, Schema::kTypeTable | Schema::kWmlCase);
constinit const Schema::Record kNatalMaskEvaluatorRecord =
    SCHEMA_RECORD(zNatalMaskEvaluatorAsset, "NatalMaskEvaluator", kNatalMaskEvaluatorFields, 8);
SCHEMA_REGISTER(kNatalMaskEvaluatorRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zSpeechRecognizerAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zSpeechRecognizer, zSpeechRecognizerAsset>(handle, asset);
}
World::Entity* zNatalPoseAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zNatalPose, zNatalPoseAsset>(handle, asset);
}
World::Entity* zNatalMaskEvaluatorAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zNatalMaskEvaluator, zNatalMaskEvaluatorAsset>(handle, asset);
}

// These objects hook the factories up during static initialisation, before main code asks for an
// entity of these types.
static const Util::RTTID_Registrar gSpeechRecognizerRegistrar(Util::RTTID_SpeechRecognizer, nullptr,
                                                              &zSpeechRecognizerAsset::Create);
static const Util::RTTID_Registrar gNatalPoseRegistrar(Util::RTTID_NatalPose, nullptr, &zNatalPoseAsset::Create);
static const Util::RTTID_Registrar gNatalMaskEvaluatorRegistrar(Util::RTTID_NatalMaskEvaluator, nullptr,
                                                                &zNatalMaskEvaluatorAsset::Create);

}  // namespace Vuva

namespace {

constexpr u32 kEvDebugReset = 0x389E01C0, kEvReset = 0xA8B93047, kEvResetOther = 0xD576CA21,
              kEvStopVoice = 0x7A4FF58B, kEvStartVoice = 0xB49E174B;
constexpr u32 kPlatformType = 112, kSimpleObjectType = 119, kTemplateType = 160;

// The cast is unchecked. It holds because Init installs this function on a zSpeechRecognizer
// itself, so the receiver is one.
void SpeechEvent(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zSpeechRecognizer*>(to)->HandleEvent(from, event, params);
}

}  // namespace

zSpeechRecognizer::zSpeechRecognizer(World::EntityHandleBase* handle, const Vuva::zSpeechRecognizerAsset* a)
    : xJQEntity(handle) {
  if (a) Init(a);
}

// The asset is kept by pointer and the links point inside it, so it has to stay loaded as long as
// the recognizer uses it.
void zSpeechRecognizer::Init(const Vuva::zSpeechRecognizerAsset* a) {
  xBaseInit(this, &a->base);
  asset = a;
  eventFunc = SpeechEvent;
  linkArray = &a->EventLinksNew;
}

// Returns a pointer into the object's own matrix rather than a copy, so the position follows the
// object as it moves and is valid no longer than that matrix. Null means the object is missing or
// has no usable position.
const xVec3* zSpeechRecognizer::GetTargetPosition(xBase* object) {
  if (!object) return nullptr;
  if (object->baseType == kTemplateType) {
    auto* t = dynamic_cast<World::TemplateEntity*>(object);
    // A template stands for its primary member, so the search goes on there; a template without
    // one ends at the null check above.
    return t ? GetTargetPosition(t->GetPrimaryMember()) : nullptr;
  }
  if (object->baseType == kPlatformType || object->baseType == kSimpleObjectType) {
    auto* e = dynamic_cast<xEnt*>(object);
    // Without a matrix these types are not given up: they fall through to the model lookup below.
    if (e && e->GetMat()) return &e->GetMat()->pos;
  }
  auto* ent = dynamic_cast<World::xJQEntity*>(object);
  return ent && ent->jqModel.data ? &ent->jqModel.data->Mat.pos : nullptr;
}

// Needs the asset set by Init. PositionType 0 means a fixed point, and other values mean attached
// to a scene object.
void zSpeechRecognizer::Reset() {
  const auto& u = asset->uPositionType;
  if (static_cast<u32>(asset->PositionType) == 0) {
    // The point is copied into a member because pos needs a native xVec3 to point at, while the
    // record stores BE floats.
    fixedPos = {u.Fixed.x, u.Fixed.y, u.Fixed.z};
    pos = &fixedPos;
    radius = u.Fixed.radius;
    offset = {0, 0, 0};
  } else {
    radius = u.Attached.radius;
    offset = {u.Attached.offset[0], u.Attached.offset[1], u.Attached.offset[2]};
    if (xBase* object = zSceneFindObject(static_cast<u64>(u.Attached.object))) pos = GetTargetPosition(object);
  }
  // Angle is in degrees and the factor is pi / 180, so an angle of 60 gives a cosine of 0.5.
  angleCosine = std::cos(asset->Angle * 0.017453292f);
  // Comes after the position is settled, because an initially started recognizer still stays off
  // without one.
  startRecognition = pos && asset->InitiallyStarted;
}

// Fetches the asset again by id, so a record replaced in the entity manager takes effect. If the
// lookup finds nothing, the current asset stays in use.
void zSpeechRecognizer::DebugReset() {
  const World::EntityManager* mgr = World::GetEntityManager();
  if (const auto* a = mgr ? static_cast<const Vuva::zSpeechRecognizerAsset*>(mgr->FindAsset(id)) : nullptr) {
    asset = a;
    // The links live inside the record and must move together with asset, or they would still
    // refer to the former one.
    linkArray = &a->EventLinksNew;
  }
  // Runs last so that position, radius and angle are read from the record just fetched.
  Reset();
}

void zSpeechRecognizer::HandleEvent(xBase*, u32 event, Vuva::EventAny*) {
  switch (event) {
    case kEvDebugReset:
      DebugReset();
      break;
    case kEvReset:
    case kEvResetOther:
      Reset();
      break;
    case kEvStopVoice:
      // Clears just the flag; position and radius stay, so a later start event can resume without
      // a reset.
      startRecognition = false;
      break;
    case kEvStartVoice:
      // Keeps the same rule as Reset: no recognition without a position, so a start event sent
      // before one is found has no effect.
      if (pos) startRecognition = true;
      break;
    default:
      break;
  }
}

// A null asset skips the base setup, as it does in the other two constructors.
zNatalPose::zNatalPose(World::EntityHandleBase* handle, const Vuva::zNatalPoseAsset* a) : xJQEntity(handle) {
  if (a) xBaseInit(this, &a->base);
}

zNatalMaskEvaluator::zNatalMaskEvaluator(World::EntityHandleBase* handle, const Vuva::zNatalMaskEvaluatorAsset* a)
    : xJQEntity(handle) {
  if (a) xBaseInit(this, &a->base);
}

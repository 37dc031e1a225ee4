#include "Game/World/zEntSimpleObj.h"

namespace Vuva {

namespace {

using namespace Schema;
using T = xSimpleObjAsset;

constinit const Field kSimpleObjectFields[] = {
    SCHEMA_EMBED(T, ent, kxEntAssetRecord),
    SCHEMA_VALUE(T, Destructible),
    SCHEMA_VALUE(T, AnimationSpeed),
    SCHEMA_VALUE(T, InitialState),
    SCHEMA_VALUE(T, Collision),
    SCHEMA_VALUE(T, CameraCollisionOff),
    SCHEMA_VALUE(T, GoTransparent),
    SCHEMA_VALUE(T, SimpleFlags),
    SCHEMA_VALUE(T, ForceUpdateDistance),
    SCHEMA_VALUE(T, ForceUpdateDistanceValue),
    SCHEMA_VALUE(T, orientRef),
    SCHEMA_EMBED(T, PlayerTrackingSoundSource, kSoundBankSourceRecord),
    SCHEMA_EMBED(T, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Record kSimpleObjectRecord = SCHEMA_RECORD(xSimpleObjAsset, "SimpleObject", kSimpleObjectFields, 8);
SCHEMA_REGISTER(kSimpleObjectRecord, kTypeTable | kWmlCase);

}  // namespace Vuva

/*
 * Describes camera fly-throughs and cinematics to the schema as nested records. From the
 * cinematic's header the walk goes to its model table and, through the table of contents, to the
 * chunks in the data block; each chunk leads on to a camera path and its animations. One camera
 * record serves both a fly-through blob of its own and the path inside a chunk.
 */
#include "Engine/World/Assets/CinematicAsset.h"

#include "Engine/World/Assets/ComboAnimAsset.h"
#include "Engine/World/Assets/ModelAsset.h"

namespace World {

using namespace Schema;

namespace {

constinit const Field kCameraFlyFields[] = {
    SCHEMA_VALUE(CameraFlyAsset, fps),
    SCHEMA_VALUE(CameraFlyAsset, numFrames),
    SCHEMA_VALUE(CameraFlyAsset, numBreaks),
    SCHEMA_POINTER(CameraFlyAsset, breakKeys, Data(4, SCHEMA_COUNT(CameraFlyAsset, numBreaks), 4)),
};
// The keys have no pointer: they begin right after the 16-byte header, so 100 frames take bytes 16
// to 5615.
constinit const Step kCameraFlySteps[] = {
    Follow("keys", Data(sizeof(CameraFlyKey), SCHEMA_COUNT(CameraFlyAsset, numFrames), 4)),
};

}  // namespace

// The fly-through's schema name is not its table name.
constinit const Record kCameraFlyAssetRecord =
    MakeRecord<CameraFlyAsset>("CameraFly", kCameraFlyFields, kCameraFlySteps, 4, true);

namespace {

// modelIndex is checked against the root cinematic's numModels, since the chunk holds no such
// count: with 3 models, 0 to 2 pass.
constinit const Field kCinematicAnimFields[] = {
    SCHEMA_VALUE(CinematicAnim, modelIndex).Below(SCHEMA_ROOT_COUNT(CinematicAsset, numModels)),
    SCHEMA_VALUE(CinematicAnim, animSize),
    SCHEMA_POINTER(CinematicAnim, anim, SpecialOf(kComboAnimBlobSpecial, SCHEMA_COUNT(CinematicAnim, animSize), 4)),
};
constinit const Record kCinematicAnimRecord = SCHEMA_RECORD(CinematicAnim, "CinematicAnim", kCinematicAnimFields, 4);

constinit const Field kChunkFields[] = {
    SCHEMA_VALUE(CinematicChunkHeader, numAnims),
    SCHEMA_VALUE(CinematicChunkHeader, cameraSize),
    SCHEMA_POINTER(CinematicChunkHeader, cameraAnim, Items(kCameraFlyAssetRecord)),
    SCHEMA_VALUE(CinematicChunkHeader, chunkTime),
};
constinit const Step kChunkSteps[] = {
    Follow("anims", Items(kCinematicAnimRecord, SCHEMA_COUNT(CinematicChunkHeader, numAnims))),
};

}  // namespace

// The last argument makes pointers count from the chunk's own first byte, as in the camera record:
// a cameraAnim of 64 means 64 bytes past this header's start.
constinit const Record kCinematicChunkRecord =
    MakeRecord<CinematicChunkHeader>("CinematicChunkHeader", kChunkFields, kChunkSteps, 4, true);

namespace {

// chunkOffset is described as a reference but must stay an offset from dataBlock, because Chunk()
// adds the two after the fix-up.
constinit const Field kChunkTOCFields[] = {
    SCHEMA_REFERENCE(CinematicChunkTOC, chunkOffset, CinematicAsset, dataBlock, Items(kCinematicChunkRecord)),
    SCHEMA_VALUE(CinematicChunkTOC, word1),
};
constinit const Record kChunkTOCRecord = SCHEMA_RECORD(CinematicChunkTOC, "CinematicChunkTOC", kChunkTOCFields, 4);

constinit const Field kClipsTableEntryFields[] = {
    SCHEMA_VALUE(ClipsTableEntry, clipID),
    SCHEMA_VALUE(ClipsTableEntry, startFrame),
    SCHEMA_VALUE(ClipsTableEntry, endFrame),
};
constinit const Record kClipsTableEntryRecord =
    SCHEMA_RECORD(ClipsTableEntry, "ClipsTableEntry", kClipsTableEntryFields, 8);

// The model instance records are fixed here too, against the blob: the
// cinematic entity reads them as they are.
constinit const Field kModelTableEntryFields[] = {
    SCHEMA_VALUE(ModelTableEntry, modelSize),
    SCHEMA_POINTER(ModelTableEntry, model, Items(kModelInstanceAssetRecord)),
};
constinit const Record kModelTableEntryRecord =
    SCHEMA_RECORD(ModelTableEntry, "ModelTableEntry", kModelTableEntryFields, 4);

// numClips stops at 32, the length of the embedded clipsTable, so an index below it stays inside
// the table.
constinit const Field kCinematicFields[] = {
    SCHEMA_VALUE(CinematicAsset, numModels),
    SCHEMA_VALUE(CinematicAsset, numClips).Below(Constant(33)),
    SCHEMA_VALUE(CinematicAsset, numChunks),
    SCHEMA_POINTER(CinematicAsset, dataBlock, Opaque(4)),
    SCHEMA_POINTER(CinematicAsset, chunkTOC, Items(kChunkTOCRecord, SCHEMA_COUNT(CinematicAsset, numChunks))),
    SCHEMA_EMBED(CinematicAsset, clipsTable, kClipsTableEntryRecord),
};
// The model table begins at byte 536, right after the header, with 8 bytes per entry.
constinit const Step kCinematicSteps[] = {
    Follow("modelTable", Items(kModelTableEntryRecord, SCHEMA_COUNT(CinematicAsset, numModels))),
};

}  // namespace

// The cinematic's schema name is not its table name.
constinit const Record kCinematicAssetRecord =
    SCHEMA_RECORD_STEPS(CinematicAsset, "Cinematic", kCinematicFields, kCinematicSteps, 8);

SCHEMA_REGISTER(kCameraFlyAssetRecord, kTypeTable);
SCHEMA_REGISTER(kCinematicAssetRecord, kTypeTable);

}  // namespace World

/*
 * Describes the player customisation records to the asset loader and builds the runtime objects
 * that give the game access to them. The type table's create routines call each record's factory,
 * which makes an object holding a pointer to its asset. Links between objects are uids and stay
 * unresolved until Initialize runs Master::Setup, which walks down from genders to bodies,
 * sections, styles and texture sets, passing the shared colour set along. The first Master built
 * is the one GetMaster returns. The chosen trainer lives in a single exercise preset, which the
 * selection counter writes and the trainer scene load reads.
 */
#include "Game/Player/zPlayerCustom.h"

#include "Core/x/xEvent.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zRecordOfKind.h"
#include "Game/Scene/zSceneDependency.h"
#include "Platform/OS/OS.h"

#include <cstdio>
#include <cstring>
#include <new>

// --- Records -----------------------------------------------------------------------------------

namespace Vuva {

namespace {

// The descriptions run from the innermost record outwards, because a record that holds others
// names their description and that must already be declared. Being constinit, they are complete
// before any dynamic initialiser runs.
constinit const Schema::Field kColorRecordFields[] = {
    SCHEMA_VALUE(PlayerCustomizationColorRecord, ColorType),
    SCHEMA_VALUE(PlayerCustomizationColorRecord, ColorTexture),
    SCHEMA_VALUE(PlayerCustomizationColorRecord, SpecTexture),
    SCHEMA_VALUE(PlayerCustomizationColorRecord, NormTexture),
    SCHEMA_VALUE(PlayerCustomizationColorRecord, IsLockedDefault),
    SCHEMA_VALUE(PlayerCustomizationColorRecord, IgnoreInGame),
};
constinit const Schema::Record kColorRecord =
    SCHEMA_RECORD(PlayerCustomizationColorRecord, "PlayerCustomizationColor", kColorRecordFields, 8);

// A pattern carries its colours as nested records, so they are described through kColorRecord.
// TextureSet::Setup reads both levels from the same asset.
constinit const Schema::Field kPatternFields[] = {
    SCHEMA_VALUE(PlayerCustomizationPatternRecord, PatternType),
    SCHEMA_VALUE(PlayerCustomizationPatternRecord, DefaultColor),
    SCHEMA_ARRAY(PlayerCustomizationPatternRecord, Colors, Schema::Items(kColorRecord)),
    SCHEMA_POINTER(PlayerCustomizationPatternRecord, Description, Schema::Text()),
    SCHEMA_VALUE(PlayerCustomizationPatternRecord, SwatchTexture),
    SCHEMA_VALUE(PlayerCustomizationPatternRecord, IsLockedDefault),
    SCHEMA_VALUE(PlayerCustomizationPatternRecord, IgnoreInGame),
};
constinit const Schema::Record kPatternRecord =
    SCHEMA_RECORD(PlayerCustomizationPatternRecord, "PlayerCustomizationPattern", kPatternFields, 8);

// The two part lists are plain data rather than nested records, so they need no description of
// their own. TextureSet is a uid, which Body::Setup resolves to the runtime object.
constinit const Schema::Field kStyleFields[] = {
    SCHEMA_VALUE(PlayerCustomizationStyleRecord, StyleType),
    SCHEMA_VALUE(PlayerCustomizationStyleRecord, PartNumber),
    SCHEMA_ARRAY(PlayerCustomizationStyleRecord, AdditionalOnParts, Schema::Data(4, {}, 4)),
    SCHEMA_ARRAY(PlayerCustomizationStyleRecord, ConflictingParts, Schema::Data(4, {}, 4)),
    SCHEMA_VALUE(PlayerCustomizationStyleRecord, MaterialType),
    SCHEMA_VALUE(PlayerCustomizationStyleRecord, TextureSet),
    SCHEMA_POINTER(PlayerCustomizationStyleRecord, Description, Schema::Text()),
    SCHEMA_VALUE(PlayerCustomizationStyleRecord, SwatchTexture),
    SCHEMA_VALUE(PlayerCustomizationStyleRecord, IsLockedDefault),
    SCHEMA_VALUE(PlayerCustomizationStyleRecord, IgnoreInGame),
};
constinit const Schema::Record kStyleRecord =
    SCHEMA_RECORD(PlayerCustomizationStyleRecord, "PlayerCustomizationStyle", kStyleFields, 8);

constinit const Schema::Field kSectionFields[] = {
    SCHEMA_VALUE(PlayerCustomizationSectionRecord, SectionType),
    SCHEMA_VALUE(PlayerCustomizationSectionRecord, DefaultStyle),
    SCHEMA_ARRAY(PlayerCustomizationSectionRecord, Styles, Schema::Items(kStyleRecord)),
    SCHEMA_POINTER(PlayerCustomizationSectionRecord, Description, Schema::Text()),
    SCHEMA_VALUE(PlayerCustomizationSectionRecord, SwatchTexture),
    SCHEMA_VALUE(PlayerCustomizationSectionRecord, IsLockedDefault),
    SCHEMA_VALUE(PlayerCustomizationSectionRecord, IgnoreInGame),
};
constinit const Schema::Record kSectionRecord =
    SCHEMA_RECORD(PlayerCustomizationSectionRecord, "PlayerCustomizationSection", kSectionFields, 8);

// Bodies is a list of uids, not of nested records as Styles is in a section. Each body is an asset
// of its own, which Master::Setup looks up.
constinit const Schema::Field kGenderFields[] = {
    SCHEMA_VALUE(PlayerCustomizationGenderRecord, GenderType),
    SCHEMA_VALUE(PlayerCustomizationGenderRecord, DefaultBody),
    SCHEMA_ARRAY(PlayerCustomizationGenderRecord, Bodies, Schema::Data(8, {}, 8)),
    SCHEMA_POINTER(PlayerCustomizationGenderRecord, Description, Schema::Text()),
    SCHEMA_VALUE(PlayerCustomizationGenderRecord, SwatchTexture),
    SCHEMA_VALUE(PlayerCustomizationGenderRecord, IsLockedDefault),
    SCHEMA_VALUE(PlayerCustomizationGenderRecord, IgnoreInGame),
};
constinit const Schema::Record kGenderRecord =
    SCHEMA_RECORD(PlayerCustomizationGenderRecord, "PlayerCustomizationGender", kGenderFields, 8);

// Genders are nested here, while Fighters, Trainers, ColorSet and TattooSet refer to separate
// assets by uid. Master::Setup follows these links, so the assets they name must have their
// objects by then.
constinit const Schema::Field kMasterFields[] = {
    SCHEMA_EMBED(PlayerCustomizationMaster, base, kxBaseAssetRecord),
    SCHEMA_VALUE(PlayerCustomizationMaster, DefaultGender),
    SCHEMA_ARRAY(PlayerCustomizationMaster, Genders, Schema::Items(kGenderRecord)),
    SCHEMA_ARRAY(PlayerCustomizationMaster, Fighters, Schema::Data(8, {}, 8)),
    SCHEMA_ARRAY(PlayerCustomizationMaster, Trainers, Schema::Data(8, {}, 8)),
    SCHEMA_VALUE(PlayerCustomizationMaster, TrainerSelectionCounter),
    SCHEMA_VALUE(PlayerCustomizationMaster, ColorSet),
    SCHEMA_VALUE(PlayerCustomizationMaster, TattooSet),
    SCHEMA_EMBED(PlayerCustomizationMaster, EventLinksNew, kLinkAssetRecord),
};

// Holds the whole tree of sections and styles inside one asset. Of the two material links
// Body::Setup follows WiiMaterials.
constinit const Schema::Field kBodyFields[] = {
    SCHEMA_EMBED(PlayerCustomizationBody, base, kxBaseAssetRecord),
    SCHEMA_VALUE(PlayerCustomizationBody, ModelInstanceReferencePMXX),
    SCHEMA_VALUE(PlayerCustomizationBody, ModelInstanceReferenceACST),
    SCHEMA_VALUE(PlayerCustomizationBody, BodyType),
    SCHEMA_ARRAY(PlayerCustomizationBody, Sections, Schema::Items(kSectionRecord)),
    SCHEMA_VALUE(PlayerCustomizationBody, NextGenMaterials),
    SCHEMA_VALUE(PlayerCustomizationBody, WiiMaterials),
    SCHEMA_POINTER(PlayerCustomizationBody, Description, Schema::Text()),
    SCHEMA_VALUE(PlayerCustomizationBody, SwatchTexture),
    SCHEMA_VALUE(PlayerCustomizationBody, IsLockedDefault),
    SCHEMA_VALUE(PlayerCustomizationBody, IgnoreInGame),
};

constinit const Schema::Field kTextureSetFields[] = {
    SCHEMA_EMBED(PlayerCustomizationTextureSet, base, kxBaseAssetRecord),
    SCHEMA_VALUE(PlayerCustomizationTextureSet, DefaultPattern),
    SCHEMA_ARRAY(PlayerCustomizationTextureSet, Patterns, Schema::Items(kPatternRecord)),
};

// The index says which slot of ColorSet::colorDefs the entry fills, so entries may come in any
// order and may leave gaps.
constinit const Schema::Field kColorEntryFields[] = {
    SCHEMA_VALUE(PlayerCustomizationColorEntry, index),
    SCHEMA_POINTER(PlayerCustomizationColorEntry, description, Schema::Text()),
    SCHEMA_VALUE(PlayerCustomizationColorEntry, swatch),
};
constinit const Schema::Record kColorEntryRecord =
    SCHEMA_RECORD(PlayerCustomizationColorEntry, "PlayerCustomizationColorEntry", kColorEntryFields, 8);
constinit const Schema::Field kColorSetFields[] = {
    SCHEMA_EMBED(PlayerCustomizationColorSet, base, kxBaseAssetRecord),
    SCHEMA_ARRAY(PlayerCustomizationColorSet, Colors, Schema::Items(kColorEntryRecord)),
};

// An ensemble carries no index; its position in the set is its position in TattooSet::tattooDescs.
constinit const Schema::Field kEnsembleFields[] = {
    SCHEMA_POINTER(PlayerCustomizationTattooEnsemble, description, Schema::Text()),
    SCHEMA_VALUE(PlayerCustomizationTattooEnsemble, swatch),
};
constinit const Schema::Record kEnsembleRecord =
    SCHEMA_RECORD(PlayerCustomizationTattooEnsemble, "PlayerCustomizationTattooEnsemble", kEnsembleFields, 8);
constinit const Schema::Field kTattooSetFields[] = {
    SCHEMA_EMBED(PlayerCustomizationTattooSet, base, kxBaseAssetRecord),
    SCHEMA_ARRAY(PlayerCustomizationTattooSet, Ensembles, Schema::Items(kEnsembleRecord)),
};

// Only the common base is described, as a material set has no further fields here to place.
constinit const Schema::Field kMaterialSetFields[] = {SCHEMA_EMBED(PlayerCustomizationMaterialSet, base, kxBaseAssetRecord)};

constinit const Schema::Field kFighterFields[] = {
    SCHEMA_EMBED(PlayerCustomizationFighter, base, kxBaseAssetRecord),
    SCHEMA_VALUE(PlayerCustomizationFighter, PlayerTemplate),
    SCHEMA_VALUE(PlayerCustomizationFighter, FighterType),
    SCHEMA_POINTER(PlayerCustomizationFighter, Description, Schema::Text()),
    SCHEMA_POINTER(PlayerCustomizationFighter, FighterScene, Schema::Text()),
};

// A trainer names two scenes, and MyFunctionToLoadTrainerScene picks one of them by its flag.
constinit const Schema::Field kTrainerFields[] = {
    SCHEMA_EMBED(PlayerCustomizationTrainer, base, kxBaseAssetRecord),
    SCHEMA_VALUE(PlayerCustomizationTrainer, NPCGeneric),
    SCHEMA_VALUE(PlayerCustomizationTrainer, ModelInstanceReferenceTRXX),
    SCHEMA_VALUE(PlayerCustomizationTrainer, TrainerType),
    SCHEMA_POINTER(PlayerCustomizationTrainer, Description, Schema::Text()),
    SCHEMA_POINTER(PlayerCustomizationTrainer, TrainerScene, Schema::Text()),
    SCHEMA_POINTER(PlayerCustomizationTrainer, UTMTrainerScene, Schema::Text()),
};

// These are plain numbers from the asset. The Preset constructor checks Section and Color against
// the array sizes before it uses them.
constinit const Schema::Field kPresetSectionFields[] = {
    SCHEMA_VALUE(PlayerCustomizationPresetSection, Section), SCHEMA_VALUE(PlayerCustomizationPresetSection, Style),
    SCHEMA_VALUE(PlayerCustomizationPresetSection, Pattern), SCHEMA_VALUE(PlayerCustomizationPresetSection, Color)};
constinit const Schema::Record kPresetSectionRecord =
    SCHEMA_RECORD(PlayerCustomizationPresetSection, "PlayerCustomizationPresetSection", kPresetSectionFields, 4);
constinit const Schema::Field kPresetFields[] = {
    SCHEMA_EMBED(PlayerCustomizationPreset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(PlayerCustomizationPreset, Gender),
    SCHEMA_VALUE(PlayerCustomizationPreset, Body),
    SCHEMA_VALUE(PlayerCustomizationPreset, Tattoo),
    SCHEMA_ARRAY(PlayerCustomizationPreset, Sections, Schema::Items(kPresetSectionRecord)),
};

constinit const Schema::Field kLoadSetFields[] = {SCHEMA_EMBED(PlayerCustomizationLoadSet, base, kxBaseAssetRecord)};

}  // namespace

constinit const Schema::Record kPlayerCustomizationMasterRecord =
    SCHEMA_RECORD(PlayerCustomizationMaster, "PlayerCustomizationMaster", kMasterFields, 8);
// The registered name ends in BodyType although the struct does not, matching
// RTTID_PlayerCustomizationBodyType in the registrar rows below. Changing one without the other
// would part the description from its kind.
constinit const Schema::Record kPlayerCustomizationBodyRecord =
    SCHEMA_RECORD(PlayerCustomizationBody, "PlayerCustomizationBodyType", kBodyFields, 8);
constinit const Schema::Record kPlayerCustomizationTextureSetRecord =
    SCHEMA_RECORD(PlayerCustomizationTextureSet, "PlayerCustomizationTextureSet", kTextureSetFields, 8);
constinit const Schema::Record kPlayerCustomizationColorSetRecord =
    SCHEMA_RECORD(PlayerCustomizationColorSet, "PlayerCustomizationColorSet", kColorSetFields, 8);
constinit const Schema::Record kPlayerCustomizationTattooSetRecord =
    SCHEMA_RECORD(PlayerCustomizationTattooSet, "PlayerCustomizationTattooSet", kTattooSetFields, 8);
constinit const Schema::Record kPlayerCustomizationMaterialSetRecord =
    SCHEMA_RECORD(PlayerCustomizationMaterialSet, "PlayerCustomizationMaterialSet", kMaterialSetFields, 8);
constinit const Schema::Record kPlayerCustomizationFighterRecord =
    SCHEMA_RECORD(PlayerCustomizationFighter, "PlayerCustomizationFighter", kFighterFields, 8);
constinit const Schema::Record kPlayerCustomizationTrainerRecord =
    SCHEMA_RECORD(PlayerCustomizationTrainer, "PlayerCustomizationTrainer", kTrainerFields, 8);
constinit const Schema::Record kPlayerCustomizationPresetRecord =
    SCHEMA_RECORD(PlayerCustomizationPreset, "PlayerCustomizationPreset", kPresetFields, 8);
constinit const Schema::Record kPlayerCustomizationLoadSetRecord =
    SCHEMA_RECORD(PlayerCustomizationLoadSet, "PlayerCustomizationLoadSet", kLoadSetFields, 8);
// Every record kind has its row of the type table: a pack places each.
SCHEMA_REGISTER(kPlayerCustomizationMasterRecord, Schema::kTypeTable);
SCHEMA_REGISTER(kPlayerCustomizationTrainerRecord, Schema::kTypeTable);
SCHEMA_REGISTER(kPlayerCustomizationBodyRecord, Schema::kTypeTable);
SCHEMA_REGISTER(kPlayerCustomizationColorSetRecord, Schema::kTypeTable);
SCHEMA_REGISTER(kPlayerCustomizationFighterRecord, Schema::kTypeTable);
SCHEMA_REGISTER(kPlayerCustomizationLoadSetRecord, Schema::kTypeTable);
SCHEMA_REGISTER(kPlayerCustomizationMaterialSetRecord, Schema::kTypeTable);
SCHEMA_REGISTER(kPlayerCustomizationPresetRecord, Schema::kTypeTable);
SCHEMA_REGISTER(kPlayerCustomizationTattooSetRecord, Schema::kTypeTable);
SCHEMA_REGISTER(kPlayerCustomizationTextureSetRecord, Schema::kTypeTable);

namespace {
// Builds the object on the global heap. The runtime classes keep the asset pointer they are given
// rather than a copy, so the record must stay loaded as long as its object is used.
template <class Obj, class Rec>
World::Entity* Make(World::EntityHandleBase* handle, Rec* asset) {
  return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) Obj(handle, asset);
}
// The type table's create routine of a record kind: the kind's factory.
template <class Rec>
World::Entity* CreateFromRow(World::EntityHandleBase* h, void* a) {
  // The asset arrives untyped, and this cast trusts the row to have paired the kind with the right
  // record type.
  return Rec::Create(h, static_cast<Rec*>(a));
}
// Each row ties a kind's id to the record type its asset is read as. The compiler cannot check the
// pairing, because the asset passes through a void pointer: a row with the wrong type would build
// and then read the record with another layout.
const Util::RTTID_Registrar gCustomizationRegistrars[] = {
    {Util::RTTID_PlayerCustomizationMaster, nullptr, &CreateFromRow<PlayerCustomizationMaster>},
    {Util::RTTID_PlayerCustomizationTrainer, nullptr, &CreateFromRow<PlayerCustomizationTrainer>},
    {Util::RTTID_PlayerCustomizationBodyType, nullptr, &CreateFromRow<PlayerCustomizationBody>},
    {Util::RTTID_PlayerCustomizationTextureSet, nullptr, &CreateFromRow<PlayerCustomizationTextureSet>},
    {Util::RTTID_PlayerCustomizationColorSet, nullptr, &CreateFromRow<PlayerCustomizationColorSet>},
    {Util::RTTID_PlayerCustomizationTattooSet, nullptr, &CreateFromRow<PlayerCustomizationTattooSet>},
    {Util::RTTID_PlayerCustomizationMaterialSet, nullptr, &CreateFromRow<PlayerCustomizationMaterialSet>},
    {Util::RTTID_PlayerCustomizationFighter, nullptr, &CreateFromRow<PlayerCustomizationFighter>},
    {Util::RTTID_PlayerCustomizationPreset, nullptr, &CreateFromRow<PlayerCustomizationPreset>},
    {Util::RTTID_PlayerCustomizationLoadSet, nullptr, &CreateFromRow<PlayerCustomizationLoadSet>},
};
}  // namespace

using namespace zPlayerCustomization;
// Each record type's factory builds its runtime object.
#define CUSTOMIZATION_CREATE(Record, Object) \
  World::Entity* Record::Create(World::EntityHandleBase* h, Record* a) { return Make<Object>(h, a); }
// The first name is the record type that gains the factory, the second the runtime class it
// builds. The runtime names are found through the using-directive above, so a new pair needs its
// class in zPlayerCustomization and a constructor taking the handle and the asset.
CUSTOMIZATION_CREATE(PlayerCustomizationMaster, Master)
CUSTOMIZATION_CREATE(PlayerCustomizationBody, Body)
CUSTOMIZATION_CREATE(PlayerCustomizationTextureSet, TextureSet)
CUSTOMIZATION_CREATE(PlayerCustomizationColorSet, ColorSet)
CUSTOMIZATION_CREATE(PlayerCustomizationTattooSet, TattooSet)
CUSTOMIZATION_CREATE(PlayerCustomizationMaterialSet, MaterialSet)
CUSTOMIZATION_CREATE(PlayerCustomizationFighter, Fighter)
CUSTOMIZATION_CREATE(PlayerCustomizationTrainer, Trainer)
CUSTOMIZATION_CREATE(PlayerCustomizationPreset, Preset)
CUSTOMIZATION_CREATE(PlayerCustomizationLoadSet, LoadSet)
#undef CUSTOMIZATION_CREATE

}  // namespace Vuva

// --- Runtime objects ---------------------------------------------------------------------------

namespace zPlayerCustomization {

namespace {

// Set by the first Master constructed, cleared by that same object's destructor, and not owned. It
// is null until a master asset has its object, so users of it test it.
Master* gMaster = nullptr;

// Returns zeroed memory, or null for a count of 0 or a failed allocation. No constructors run, so
// T must be valid as all zero bytes, which holds for pointers, counts and flags. Callers set their
// count before they know whether the memory came, so loops over these arrays test the pointer as
// well as the count.
template <class T>
T* NewArray(u32 count) {
  if (count == 0) return nullptr;
  auto* mem = static_cast<T*>(Memory::AllocGlobalHeap(static_cast<u32>(sizeof(T) * count), Memory::GlobalHeap, eMemMgrTag_PlayerCustomization, false));
  if (mem) std::memset(static_cast<void*>(mem), 0, sizeof(T) * count);
  return mem;
}

// Turns a uid into the runtime object of the wanted class. Null results from uid 0, no entity
// manager, an unknown uid, a handle without an entity or an entity of another class, so one test
// at the caller covers them all. It finds only objects that already exist, and for that reason
// links are resolved in the Setup methods and not in the constructors.
template <class T>
T* Resolve(u64 uid) {
  const World::EntityManager* mgr = World::GetEntityManager();
  const World::EntityHandleBase* h = uid && mgr ? mgr->FindHandle(uid) : nullptr;
  return h ? dynamic_cast<T*>(h->GetEntity()) : nullptr;
}

// An object made without a handle skips the base set-up, as there is nothing to initialise it
// from.
void InitBase(World::xJQEntity* e, World::EntityHandleBase* handle) {
  if (handle) xBaseInit(e, handle);
}

}  // namespace

// Writes the uid as lower-case hexadecimal: 0x1F gives "0x1f", while 0 gives just "0", because the
// # flag adds no prefix to zero. The longest result is 18 characters plus the terminator, and
// snprintf cuts the text if the buffer is shorter.
void MakeSwatchName(u64 uid, SwatchName& out) {
  std::snprintf(out, sizeof(SwatchName), "%#llx", static_cast<unsigned long long>(uid));
}

// Fills the table by each entry's own index, not by its position: an entry with index 5 lands in
// colorDefs[5] even if it comes first. When two entries share an index the later one stays. This
// needs no other object, so it is done here and not in a Setup method.
ColorSet::ColorSet(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationColorSet* a)
    : xJQEntity(handle), asset(a) {
  InitBase(this, handle);
  // Slots that no entry names must read as empty, with a null description and a zero swatch, and
  // the loop below touches only the named ones.
  std::memset(colorDefs, 0, sizeof colorDefs);
  const u32 n = a ? static_cast<u32>(a->Colors.count) : 0;
  const Vuva::PlayerCustomizationColorEntry* e = a ? a->Colors.data.Get() : nullptr;
  for (u32 i = 0; e && i < n; ++i) {
    const u32 index = e[i].index;
    // The index comes from the asset and colorDefs has a fixed size, so the test has to come
    // before the slot is addressed. Only the bad entry is lost; the rest are still read.
    if (index >= static_cast<u32>(kColorDefs)) {
      OSReport("colour set: colour index %u is beyond the %d colours, skipped\n", index, kColorDefs);
      continue;
    }
    ColorDef& d = colorDefs[index];
    d.description = e[i].description.Get();
    d.swatchUID = e[i].swatch;
    MakeSwatchName(d.swatchUID, d.swatchLinkName);
  }
}

TattooSet::TattooSet(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationTattooSet* a)
    : xJQEntity(handle), asset(a) {
  InitBase(this, handle);
}

// Copies each ensemble's swatch and its description pointer in asset order, so a tattoo number is
// a position in this array. The text itself stays in the asset. Without an asset the count is 0
// and the array null.
void TattooSet::Setup() {
  tattooDescsCount = asset ? static_cast<u32>(asset->Ensembles.count) : 0;
  tattooDescs = NewArray<TattooDesc>(tattooDescsCount);
  const Vuva::PlayerCustomizationTattooEnsemble* e = asset ? asset->Ensembles.data.Get() : nullptr;
  for (u32 i = 0; tattooDescs && e && i < tattooDescsCount; ++i) {
    tattooDescs[i].description = e[i].description.Get();
    tattooDescs[i].swatchUID = e[i].swatch;
    MakeSwatchName(tattooDescs[i].swatchUID, tattooDescs[i].swatchLinkName);
  }
}

TextureSet::TextureSet(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationTextureSet* a)
    : xJQEntity(handle), asset(a) {
  InitBase(this, handle);
}

// Builds one Pattern for each pattern record and, under it, one Color for each colour record. The
// colour set is only pointed at and may be null when the master's link did not resolve. Locks
// start from the asset's defaults.
void TextureSet::Setup(ColorSet* colors) {
  patternsCount = asset ? static_cast<u32>(asset->Patterns.count) : 0;
  patterns = NewArray<Pattern>(patternsCount);
  const Vuva::PlayerCustomizationPatternRecord* p = asset ? asset->Patterns.data.Get() : nullptr;
  for (u32 i = 0; patterns && p && i < patternsCount; ++i) {
    Pattern& out = patterns[i];
    // Points into the asset's own array, so a pattern is readable only while the texture set's
    // asset is.
    out.asset = &p[i];
    MakeSwatchName(p[i].SwatchTexture, out.swatchLinkName);
    out.isLocked = p[i].IsLockedDefault != 0;
    out.colorsCount = p[i].Colors.count;
    out.colors = NewArray<Color>(out.colorsCount);
    for (u32 c = 0; out.colors && c < out.colorsCount; ++c)
      out.colors[c] = {&p[i].Colors.data.Get()[c], colors, p[i].Colors.data.Get()[c].IsLockedDefault != 0};
  }
}

MaterialSet::MaterialSet(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationMaterialSet* a)
    : xJQEntity(handle), asset(a) {
  InitBase(this, handle);
}

Body::Body(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationBody* a) : xJQEntity(handle), asset(a) {
  InitBase(this, handle);
}

// Mirrors the asset's nesting of sections and styles in runtime arrays, then follows the uids that
// lead out of it. Array positions are the same as in the asset, so an index into one is good for
// the other. Master::Setup calls this for each body it resolves.
void Body::Setup(ColorSet* colors) {
  if (!asset) return;
  isLocked = asset->IsLockedDefault != 0;
  MakeSwatchName(asset->SwatchTexture, swatchLinkName);
  sectionsCount = asset->Sections.count;
  sections = NewArray<Section>(sectionsCount);
  const Vuva::PlayerCustomizationSectionRecord* s = asset->Sections.data.Get();
  for (u32 i = 0; sections && s && i < sectionsCount; ++i) {
    Section& sec = sections[i];
    sec.asset = &s[i];
    MakeSwatchName(s[i].SwatchTexture, sec.swatchLinkName);
    sec.isLocked = s[i].IsLockedDefault != 0;
    // The count is stored even if the allocation on the next line fails, so a user of styles must
    // test the pointer too.
    sec.stylesCount = s[i].Styles.count;
    sec.styles = NewArray<Style>(sec.stylesCount);
    const Vuva::PlayerCustomizationStyleRecord* st = s[i].Styles.data.Get();
    for (u32 k = 0; sec.styles && st && k < sec.stylesCount; ++k) {
      Style& style = sec.styles[k];
      style.asset = &st[k];
      MakeSwatchName(st[k].SwatchTexture, style.swatchLinkName);
      style.isLocked = st[k].IsLockedDefault != 0;
      // The texture set is a separate object found by uid, and null is a normal result for a style
      // whose uid is 0 or unknown. Its patterns are built only from here, with the same colour set
      // that this body was given.
      style.textureSet = Resolve<TextureSet>(st[k].TextureSet);
      if (style.textureSet) style.textureSet->Setup(colors);
    }
  }
  materialSet = Resolve<MaterialSet>(asset->WiiMaterials);
}

Fighter::Fighter(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationFighter* a)
    : xJQEntity(handle), asset(a) {
  InitBase(this, handle);
}

Trainer::Trainer(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationTrainer* a)
    : xJQEntity(handle), asset(a) {
  InitBase(this, handle);
}

// The model is a model reference record: only a record loaded through that
// row has had its model instance's offsets fixed up.
const World::ModelInstanceAsset* Trainer::GetTrainerModel() const {
  const auto* ref = asset ? zRecordOfKind<Vuva::UIDModelReference>(asset->ModelInstanceReferenceTRXX,
                                                                    Util::RTTID_UIDModelReference)
                          : nullptr;
  // The model instance lies inside the reference record, so the pointer is good only while that
  // record stays loaded. Null means no asset or no usable reference.
  return ref ? &ref->mia : nullptr;
}

LoadSet::LoadSet(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationLoadSet*) : xJQEntity(handle) {}

// A preset made by the game itself, with no handle and no asset. Each section is given its own
// number, so that sections[i].Section equals i before any choice is made.
Preset::Preset() : xJQEntity(nullptr) {
  for (u32 i = 0; i < static_cast<u32>(Vuva::END_eSection_ENUM); ++i) sections[i].Section = static_cast<Vuva::SectionEnum>(i);
}

// Copies the asset's choices into the preset, so unlike the other objects it keeps no pointer to
// the asset. Entries are placed by their section number, and one with a section or colour out of
// range is reported and dropped.
Preset::Preset(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationPreset* a) : xJQEntity(handle) {
  if (!a) return;
  xBaseInit(this, &a->base);
  gender = a->Gender;
  body = a->Body;
  // Takes the stored number as unsigned first and then as signed, so 4294967295 in the asset reads
  // as -1.
  Tattoo = static_cast<int>(static_cast<u32>(a->Tattoo));
  const u32 count = a->Sections.count;
  // Limits how many entries are read, not which sections they name. With two entries more than
  // kPresetSections, the last two are not looked at.
  numSections = count < static_cast<u32>(kPresetSections) ? count : kPresetSections;
  const Vuva::PlayerCustomizationPresetSection* s = a->Sections.data.Get();
  for (u32 i = 0; s && i < numSections; ++i) {
    // The entry's section number picks the slot, so the entries may be in any order, and of two
    // entries for one section the later one wins.
    const u32 at = s[i].Section;
    if (at >= static_cast<u32>(kPresetSections)) {
      OSReport("preset: section %u is beyond the %d sections, skipped\n", at, kPresetSections);
      continue;
    }
    const u32 colour = s[i].Color;
    // A colour is an index into the colour set's table, hence the limit of kColorDefs. A bad
    // colour drops the whole entry, its style and pattern included, so the slot is never filled in
    // part.
    if (colour >= static_cast<u32>(kColorDefs)) {
      OSReport("preset: colour %u of section %u is beyond the %d colours, skipped\n", colour, at, kColorDefs);
      continue;
    }
    sections[at] = {static_cast<Vuva::SectionEnum>(at), static_cast<Vuva::StyleEnum>(s[i].Style.Get()),
                    static_cast<Vuva::PatternEnum>(s[i].Pattern.Get()), static_cast<Vuva::ColorEnum>(colour)};
  }
}

void Preset::SetTrainer(Vuva::TrainerEnum t, bool lookUp) {
  if (t != trainer) trainer = t;
  if (lookUp && gMaster) gMaster->GetTrainer(t);
}

// Only the first master claims gMaster. A later one is still built, but GetMaster does not return
// it and Initialize does not set it up.
Master::Master(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationMaster* a)
    : xJQEntity(handle), asset(a) {
  InitBase(this, handle);
  if (!gMaster)
    gMaster = this;
  else
    OSReport("customisation: a second master is not the game's master\n");
}

Master::~Master() {
  // The test keeps the end of a second master from clearing the pointer to the first. Once the
  // claimed master is gone, the pointer stays null until another Master is constructed.
  if (gMaster == this) gMaster = nullptr;
}

// Resolves the master's links and sets up what hangs from it, once: the flag keeps a second call
// from allocating the arrays again. It must run after the objects it names exist, since a link
// that fails here is not tried again.
void Master::Setup() {
  if (isSetup || !asset) return;
  // Resolved before the genders, because each body's Setup below takes the colour set and hands it
  // on to the texture sets.
  colorSet = Resolve<ColorSet>(asset->ColorSet);
  gendersCount = asset->Genders.count;
  genders = NewArray<Gender>(gendersCount);
  const Vuva::PlayerCustomizationGenderRecord* g = asset->Genders.data.Get();
  for (u32 i = 0; genders && g && i < gendersCount; ++i) {
    Gender& out = genders[i];
    out.asset = &g[i];
    MakeSwatchName(g[i].SwatchTexture, out.swatchLinkName);
    out.isLocked = g[i].IsLockedDefault != 0;
    out.bodiesCount = g[i].Bodies.count;
    out.bodies = NewArray<Body*>(out.bodiesCount);
    for (u32 b = 0; out.bodies && b < out.bodiesCount; ++b) {
      // A body that is not found leaves a null in its place instead of closing the gap, so
      // positions still match the asset's list. Readers of the array must expect nulls.
      out.bodies[b] = Resolve<Body>(g[i].Bodies.data.Get()[b]);
      if (out.bodies[b]) out.bodies[b]->Setup(colorSet);
    }
  }
  fightersCount = asset->Fighters.count;
  fighters = NewArray<Fighter*>(fightersCount);
  // Fighters, like the trainers below, keep their asset order with nulls for links that did not
  // resolve. They have no Setup of their own to call.
  for (u32 i = 0; fighters && i < fightersCount; ++i) fighters[i] = Resolve<Fighter>(asset->Fighters.data.Get()[i]);
  trainersCount = asset->Trainers.count;
  trainers = NewArray<Trainer*>(trainersCount);
  for (u32 i = 0; trainers && i < trainersCount; ++i) trainers[i] = Resolve<Trainer>(asset->Trainers.data.Get()[i]);
  tattooSet = Resolve<TattooSet>(asset->TattooSet);
  if (tattooSet) tattooSet->Setup();
  isSetup = true;
}

// Gives the position in the list, which need not equal the trainer's number: with trainers of
// types 4, 2 and 7, asking for 2 gives 1. The first match wins, and entries that are null or have
// no asset are passed over.
u32 Master::GetTrainerIndex(Vuva::TrainerEnum t) const {
  for (u32 i = 0; trainers && i < trainersCount; ++i)
    if (trainers[i] && trainers[i]->asset && static_cast<u32>(trainers[i]->asset->TrainerType) == t) return i;
  return kNoTrainer;
}

// One comparison covers both failures, as kNoTrainer is not below trainersCount. That holds for a
// missing array too, because the search then returns kNoTrainer whatever the count says.
Trainer* Master::GetTrainer(Vuva::TrainerEnum t) const {
  const u32 i = GetTrainerIndex(t);
  return i < trainersCount ? trainers[i] : nullptr;
}

Master* GetMaster() { return gMaster; }

// Does nothing until a master exists, and may be called again, since Master::Setup runs its work
// only once.
void Initialize() {
  if (gMaster) gMaster->Setup();
}

void ApplyTo(xEnt*, const Preset*, ProfileManagerCB* cb) {
  if (cb) cb->SetDone();
}

ProfileManagerCB sceneStartLoadingCB;

void SceneStart_Load() {
  // Must come before SetDone, or the reset would undo the completion just signalled. With no
  // master there is nothing to wait for, so the callback is finished at once.
  sceneStartLoadingCB.Reset();
  if (!gMaster) sceneStartLoadingCB.SetDone();
}

// One preset shared by all callers, built on the first call and kept until the program ends. The
// returned reference may be changed in place, and the next reader sees the change.
Preset& GetExercisePreset() {
  static Preset preset;
  return preset;
}

// Drops the pointer to the master without destroying the object, which stays with whoever made it.
// The preset is destroyed and built again in the same storage, so references already taken from
// GetExercisePreset remain valid and see the default values.
void ResetForTests() {
  gMaster = nullptr;
  Preset& p = GetExercisePreset();
  p.~Preset();
  new (&p) Preset;
}

}  // namespace zPlayerCustomization

// Queues the scene of the trainer now chosen in the exercise preset. The trainer is looked up by
// type in the master's list, so Initialize must have run for anything to be found. Without a
// master, a matching trainer or a scene path, nothing is queued.
void MyFunctionToLoadTrainerScene(bool bUTMScene) {
  zPlayerCustomization::Master* m = zPlayerCustomization::GetMaster();
  zPlayerCustomization::Trainer* t = m ? m->GetTrainer(zPlayerCustomization::GetExercisePreset().trainer) : nullptr;
  if (!t || !t->asset) return;
  const char* path = bUTMScene ? t->asset->UTMTrainerScene.Get() : t->asset->TrainerScene.Get();
  if (path) zSceneAddExtraDomainLoad(ExtraDomainLoadType_Player, path);
}

void zPlayerCustomizationCounterChanged(u64 counterUID, int value) {
  zPlayerCustomization::Master* m = zPlayerCustomization::GetMaster();
  // Changes of other counters end here; only the one the master's asset names selects a trainer.
  if (!m || !m->asset || static_cast<u64>(m->asset->TrainerSelectionCounter) != counterUID) return;
  zPlayerCustomization::Preset& preset = zPlayerCustomization::GetExercisePreset();
  // The counter is 1-based, the trainers 0-based; a movie's counter call
  // passes any int, the lowest included.
  const s32 trainer = xEventNumberWithin(s64{value}, INT32_MIN + 1, INT32_MAX) - 1;
  // A counter of 3 has become trainer 2 by now. A counter of 0 has become -1, which passes through
  // u32 as 4294967295. The choice goes into the preset that MyFunctionToLoadTrainerScene reads, so
  // it decides which scene is queued next.
  preset.SetTrainer(static_cast<Vuva::TrainerEnum>(static_cast<u32>(trainer)), true);
  zPlayerContainer* c = globals.players;
  // The choice is applied to player 0, or with a null player when the container is missing or
  // empty. No callback is passed, so the caller learns nothing of the completion.
  zPlayerCustomization::ApplyTo(c && c->numPlayers > 0 ? (*c)[0] : nullptr, &preset, nullptr);
}

// Player customisation and trainer selection: the catalogue of looks and
// characters headed by one master record (genders, bodies, sections,
// styles, texture sets with patterns and colours, a colour set, a tattoo
// set, the fighters and the trainers), resolved into runtime objects once at
// game initialisation; the customisation presets; the trainer choice of the
// exercising player, which decides the trainer scene loaded with the player.
//
//   zPlayerCustomization::Initialize();                       // the master's tree, once
//   zPlayerCustomization::GetExercisePreset().SetTrainer(Vuva::TrainerEnum(29), true);
//   MyFunctionToLoadTrainerScene(false);                      // queues its "TrainerScene"
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/Schema/Schema.h"

class xEnt;

namespace World {
struct ModelInstanceAsset;
}

namespace Vuva {

// Plain u32 values, so one can be compared with a record's big-endian TrainerType once that is
// converted. Valid trainers lie below END_eTrainer_ENUM (30), which makes eTrainer_Default, 29,
// the highest of them.
enum TrainerEnum : u32 {
  eTrainer_StartOfFighterTrainer = 3,
  eTrainer_Default = 29,
  END_eTrainer_ENUM = 30,
};

enum GenderEnum : u32 { eGender_Male = 0, eGender_Female = 1, END_eGender_ENUM = 2 };
enum BodyEnum : u32 {
  eBody_Average = 0,
  eBody_Overweight = 1,
  eBody_Thin = 2,
  eBody_ThinMuscular = 3,
  eBody_VeryMuscular = 4,
  END_eBody_ENUM = 5,
};
enum SectionEnum : u32 {
  eSection_Base = 0,
  eSection_Head = 1,
  eSection_Hair = 2,
  eSection_Top = 3,
  eSection_Bottom = 4,
  eSection_Feet = 5,
  eSection_Gloves = 6,
  eSection_PadArm = 7,
  eSection_PadLeg = 8,
  END_eSection_ENUM = 9,
};
enum StyleEnum : u32 {
  eStyle_None = 0,
  eStyle_Enabled = 1,
  eStyle_Style1 = 2,
  eStyle_Style2 = 3,
  eStyle_Style3 = 4,
  eStyle_Style4 = 5,
  eStyle_Style5 = 6,
  eStyle_Style6 = 7,
  eStyle_Small = 8,
  eStyle_Medium = 9,
  eStyle_Large = 10,
  eStyle_Right = 11,
  eStyle_Left = 12,
  eStyle_Both = 13,
  END_eStyle_ENUM = 14,
};
enum PatternEnum : u32 {
  ePattern_Pattern1 = 0,
  ePattern_Pattern2 = 1,
  ePattern_Pattern3 = 2,
  ePattern_Pattern4 = 3,
  ePattern_Pattern5 = 4,
  ePattern_Pattern6 = 5,
  ePattern_Pattern7 = 6,
  ePattern_Pattern8 = 7,
  ePattern_Pattern9 = 8,
  ePattern_Pattern10 = 9,
  END_ePattern_ENUM = 10,
};
// The values run from 0 to 15, as many as ColorSet::colorDefs has slots (kColorDefs). The two
// sizes are separate constants, so a colour added here needs kColorDefs raised with it.
enum ColorEnum : u32 {
  eColor_Black = 0,
  eColor_Blue = 1,
  eColor_Brown = 2,
  eColor_Gray = 3,
  eColor_Green = 4,
  eColor_Orange = 5,
  eColor_Pink = 6,
  eColor_Red = 7,
  eColor_Violet = 8,
  eColor_White = 9,
  eColor_Yellow = 10,
  eColor_Skin1 = 11,
  eColor_Skin2 = 12,
  eColor_Skin3 = 13,
  eColor_Skin4 = 14,
  eColor_Skin5 = 15,
  END_eColor_ENUM = 16,
};

// One colour of a pattern, in the big-endian form of the asset data. It names textures but, unlike
// the pattern and style records, has no description or swatch of its own; ColorDef has those, and
// the runtime Color keeps a ColorSet pointer beside its record.
struct PlayerCustomizationColorRecord {
  BE<u32> ColorType;
  u8 pad[4];
  BE<u64> ColorTexture;
  BE<u64> SpecTexture;
  BE<u64> NormTexture;
  u8 IsLockedDefault;
  u8 IgnoreInGame;
  u8 pad2;
  u8 pad3;
  u8 pad1[4];
};
// Records lie back to back in the asset, so this size is the array stride: 4 + 4 for the type and
// its padding, 3 * 8 for the textures, 4 + 4 for the flags and the tail. With any other size, each
// record after the first would be read from the wrong place.
static_assert(sizeof(PlayerCustomizationColorRecord) == 40);

struct PlayerCustomizationPatternRecord {
  BE<u32> PatternType;
  BE<u32> DefaultColor;
  Schema::Array<PlayerCustomizationColorRecord> Colors;
  Pointer32<const char> Description;
  u8 pad[4];
  BE<u64> SwatchTexture;
  u8 IsLockedDefault;
  u8 IgnoreInGame;
  u8 pad2;
  u8 pad3;
  u8 pad1[4];
};
static_assert(sizeof(PlayerCustomizationPatternRecord) == 40);

struct PlayerCustomizationStyleRecord {
  BE<u32> StyleType;
  BE<s32> PartNumber;
  Schema::Array<BE<s32>> AdditionalOnParts;
  Schema::Array<BE<s32>> ConflictingParts;
  BE<u32> MaterialType;
  u8 pad[4];
  // The texture set is named by uid, not stored inline, so several styles can share one; the
  // runtime Style holds the pointer. The four bytes of padding before this field put it at offset
  // 32, which the assertion below checks.
  BE<u64> TextureSet;
  Pointer32<const char> Description;
  u8 pad1[4];
  BE<u64> SwatchTexture;
  u8 IsLockedDefault;
  u8 IgnoreInGame;
  u8 pad2;
  u8 pad3;
  u8 pad4[4];
};
static_assert(sizeof(PlayerCustomizationStyleRecord) == 64 && offsetof(PlayerCustomizationStyleRecord, TextureSet) == 32);

struct PlayerCustomizationSectionRecord {
  BE<u32> SectionType;
  BE<u32> DefaultStyle;
  Schema::Array<PlayerCustomizationStyleRecord> Styles;
  Pointer32<const char> Description;
  u8 pad[4];
  BE<u64> SwatchTexture;
  u8 IsLockedDefault;
  u8 IgnoreInGame;
  u8 pad2;
  u8 pad3;
  u8 pad1[4];
};
static_assert(sizeof(PlayerCustomizationSectionRecord) == 40);

struct PlayerCustomizationGenderRecord {
  BE<u32> GenderType;
  BE<u32> DefaultBody;
  // Bodies are assets of their own, named here by uid, while a body's sections and a section's
  // styles are stored inline. The runtime tree keeps the same split: Gender has an array of Body
  // pointers, Body an array of Section values.
  Schema::Array<BE<u64>> Bodies;
  Pointer32<const char> Description;
  u8 pad[4];
  BE<u64> SwatchTexture;
  u8 IsLockedDefault;
  u8 IgnoreInGame;
  u8 pad2;
  u8 pad3;
  u8 pad1[4];
};
static_assert(sizeof(PlayerCustomizationGenderRecord) == 40);

struct PlayerCustomizationMaster {
  xBaseAsset base;
  BE<u32> DefaultGender;
  Schema::Array<PlayerCustomizationGenderRecord> Genders;
  Schema::Array<BE<u64>> Fighters;
  Schema::Array<BE<u64>> Trainers;
  u8 pad[4];
  // The uid of the menu counter that chooses the trainer. Counter values start at 1 and trainers
  // at 0, so a counter value of 30 picks trainer 29, eTrainer_Default.
  BE<u64> TrainerSelectionCounter;
  BE<u64> ColorSet;
  BE<u64> TattooSet;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, PlayerCustomizationMaster* asset);
};
// The 16-byte base, the 4-byte gender and three 8-byte arrays end at 44, so the padding brings the
// first uid to 48. Three uids of 8 bytes then put the event links at 72.
static_assert(sizeof(PlayerCustomizationMaster) == 80 && offsetof(PlayerCustomizationMaster, TrainerSelectionCounter) == 48 &&
              offsetof(PlayerCustomizationMaster, EventLinksNew) == 72);

struct PlayerCustomizationBody {
  xBaseAsset base;
  BE<u64> ModelInstanceReferencePMXX;
  BE<u64> ModelInstanceReferenceACST;
  BE<u32> BodyType;
  Schema::Array<PlayerCustomizationSectionRecord> Sections;
  u8 pad[4];
  BE<u64> NextGenMaterials;
  BE<u64> WiiMaterials;
  Pointer32<const char> Description;
  u8 pad1[4];
  BE<u64> SwatchTexture;
  u8 IsLockedDefault;
  u8 IgnoreInGame;
  u8 pad2;
  u8 pad3;
  u8 pad4[4];

  static World::Entity* Create(World::EntityHandleBase* handle, PlayerCustomizationBody* asset);
};
static_assert(sizeof(PlayerCustomizationBody) == 88 && offsetof(PlayerCustomizationBody, WiiMaterials) == 56 &&
              offsetof(PlayerCustomizationBody, IsLockedDefault) == 80);

struct PlayerCustomizationTextureSet {
  xBaseAsset base;
  BE<u32> DefaultPattern;
  Schema::Array<PlayerCustomizationPatternRecord> Patterns;
  u8 pad[4];

  static World::Entity* Create(World::EntityHandleBase* handle, PlayerCustomizationTextureSet* asset);
};
static_assert(sizeof(PlayerCustomizationTextureSet) == 32);

struct PlayerCustomizationColorEntry {
  BE<u32> index;  // a ColorEnum value
  Pointer32<const char> description;
  BE<u64> swatch;
};
static_assert(sizeof(PlayerCustomizationColorEntry) == 16);

struct PlayerCustomizationColorSet {
  xBaseAsset base;
  Schema::Array<PlayerCustomizationColorEntry> Colors;

  static World::Entity* Create(World::EntityHandleBase* handle, PlayerCustomizationColorSet* asset);
};
static_assert(sizeof(PlayerCustomizationColorSet) == 24);

struct PlayerCustomizationTattooEnsemble {
  BE<u32> textureCount;
  BE<u32> textures;  // not read
  Pointer32<const char> description;
  u8 pad[4];
  BE<u64> swatch;
};
static_assert(sizeof(PlayerCustomizationTattooEnsemble) == 24);

struct PlayerCustomizationTattooSet {
  xBaseAsset base;
  Schema::Array<PlayerCustomizationTattooEnsemble> Ensembles;

  static World::Entity* Create(World::EntityHandleBase* handle, PlayerCustomizationTattooSet* asset);
};
static_assert(sizeof(PlayerCustomizationTattooSet) == 24);

struct PlayerCustomizationMaterialSet {
  xBaseAsset base;
  // Two plain words stand in for a Schema::Array and take the same 8 bytes, so after the 16-byte
  // base the size still comes to 24.
  BE<u32> Materials[2];  // the list's count and offset: not read

  static World::Entity* Create(World::EntityHandleBase* handle, PlayerCustomizationMaterialSet* asset);
};
static_assert(sizeof(PlayerCustomizationMaterialSet) == 24);

struct PlayerCustomizationFighter {
  xBaseAsset base;
  BE<u64> PlayerTemplate;
  BE<u32> FighterType;
  Pointer32<const char> Description;
  Pointer32<const char> FighterScene;
  u8 pad[4];

  static World::Entity* Create(World::EntityHandleBase* handle, PlayerCustomizationFighter* asset);
};
static_assert(sizeof(PlayerCustomizationFighter) == 40);

struct PlayerCustomizationTrainer {
  xBaseAsset base;
  BE<u64> NPCGeneric;
  BE<u64> ModelInstanceReferenceTRXX;
  BE<u32> TrainerType;
  Pointer32<const char> Description;
  Pointer32<const char> TrainerScene;
  Pointer32<const char> UTMTrainerScene;

  static World::Entity* Create(World::EntityHandleBase* handle, PlayerCustomizationTrainer* asset);
};
static_assert(sizeof(PlayerCustomizationTrainer) == 48);

struct PlayerCustomizationPresetSection {
  BE<u32> Section;
  BE<u32> Style;
  BE<u32> Pattern;
  BE<u32> Color;
};

struct PlayerCustomizationPreset {
  xBaseAsset base;
  BE<u32> Gender;
  BE<u32> Body;
  BE<u32> Tattoo;
  // Starts at 28, after the 16-byte base and three 4-byte values. The asset's list carries its own
  // count, while the runtime Preset has room for kPresetSections entries, so whoever copies it has
  // to stop at 16.
  Schema::Array<PlayerCustomizationPresetSection> Sections;
  u8 pad[4];

  static World::Entity* Create(World::EntityHandleBase* handle, PlayerCustomizationPreset* asset);
};
static_assert(sizeof(PlayerCustomizationPreset) == 40 && offsetof(PlayerCustomizationPreset, Sections) == 28);

struct PlayerCustomizationLoadSet {
  xBaseAsset base;
  static World::Entity* Create(World::EntityHandleBase* handle, PlayerCustomizationLoadSet* asset);
};

// One schema record for each asset struct that begins with an xBaseAsset. The inline records, such
// as a section, a style or a colour, have none declared here. A field added to an asset struct has
// to be described in its schema as well.
extern const Schema::Record kPlayerCustomizationMasterRecord;
extern const Schema::Record kPlayerCustomizationBodyRecord;
extern const Schema::Record kPlayerCustomizationTextureSetRecord;
extern const Schema::Record kPlayerCustomizationColorSetRecord;
extern const Schema::Record kPlayerCustomizationTattooSetRecord;
extern const Schema::Record kPlayerCustomizationMaterialSetRecord;
extern const Schema::Record kPlayerCustomizationFighterRecord;
extern const Schema::Record kPlayerCustomizationTrainerRecord;
extern const Schema::Record kPlayerCustomizationPresetRecord;
extern const Schema::Record kPlayerCustomizationLoadSetRecord;

}  // namespace Vuva

namespace zPlayerCustomization {

constexpr int kColorDefs = 16;
// Larger than END_eSection_ENUM (9): a preset with one entry per section uses entries 0 to 8 and
// leaves seven spare. Preset::numSections must not exceed this.
constexpr int kPresetSections = 16;
using SwatchName = char[20];

// A swatch uid as text ("%#llx"), the form uids travel to movies in.
void MakeSwatchName(u64 uid, SwatchName& out);

struct ColorDef {
  const char* description;
  u64 swatchUID;
  // The longest uid text is "0x" and 16 digits, 18 characters, which with the terminator makes 19
  // and fits the 20 of a SwatchName. The text is stored in place, so it lives exactly as long as
  // its ColorDef.
  SwatchName swatchLinkName;
};

class ColorSet : public World::xJQEntity {
 public:
  ColorSet(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationColorSet* asset);
  const Vuva::PlayerCustomizationColorSet* asset;
  // This array has no initialiser, unlike the members of the other entities here, so the
  // constructor must give a value to each slot, including those of colours the asset doesn't list.
  ColorDef colorDefs[kColorDefs];
};

struct TattooDesc {
  const char* description;
  u64 swatchUID;
  SwatchName swatchLinkName;
};

class TattooSet : public World::xJQEntity {
 public:
  TattooSet(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationTattooSet* asset);
  void Setup();
  const Vuva::PlayerCustomizationTattooSet* asset;
  // Null with a count of 0 until the descriptions are built, so a loop over the count does nothing
  // before then.
  TattooDesc* tattooDescs = nullptr;
  u32 tattooDescsCount = 0;
};

// The runtime side of a colour record. The record is reached through a const pointer, so the lock
// state that can change during play is held here in isLocked. The struct has no initialisers: its
// creator must fill every member.
struct Color {
  const Vuva::PlayerCustomizationColorRecord* asset;
  ColorSet* colorSet;
  bool isLocked;
};

struct Pattern {
  const Vuva::PlayerCustomizationPatternRecord* asset;
  SwatchName swatchLinkName;
  Color* colors;
  u32 colorsCount;
  bool isLocked;
};

class TextureSet : public World::xJQEntity {
 public:
  TextureSet(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationTextureSet* asset);
  // The colour set is passed down the tree, from the master to Body::Setup and from there to the
  // texture sets, whose Color entries point at it. It therefore has to be found before any body is
  // set up and must outlive the entries.
  void Setup(ColorSet* colors);
  const Vuva::PlayerCustomizationTextureSet* asset;
  Pattern* patterns = nullptr;
  u32 patternsCount = 0;
};

struct Style {
  const Vuva::PlayerCustomizationStyleRecord* asset;
  SwatchName swatchLinkName;
  TextureSet* textureSet;
  bool isLocked;
};

struct Section {
  const Vuva::PlayerCustomizationSectionRecord* asset;
  SwatchName swatchLinkName;
  Style* styles;
  u32 stylesCount;
  bool isLocked;
};

class MaterialSet : public World::xJQEntity {
 public:
  MaterialSet(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationMaterialSet* asset);
  const Vuva::PlayerCustomizationMaterialSet* asset;
};

class Body : public World::xJQEntity {
 public:
  Body(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationBody* asset);
  void Setup(ColorSet* colors);
  const Vuva::PlayerCustomizationBody* asset;
  SwatchName swatchLinkName = {};
  Section* sections = nullptr;
  u32 sectionsCount = 0;
  // The asset names two material sets, NextGenMaterials and WiiMaterials, but a body holds a
  // single one here. It stays null until one is resolved.
  MaterialSet* materialSet = nullptr;
  bool isLocked = false;
};

struct Gender {
  const Vuva::PlayerCustomizationGenderRecord* asset;
  SwatchName swatchLinkName;
  // An array of pointers, because bodies are separate entities that the gender refers to. The
  // count sits in bodiesCount, and neither member has a default, so both must be set together.
  Body** bodies;
  u32 bodiesCount;
  bool isLocked;
};

class Fighter : public World::xJQEntity {
 public:
  Fighter(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationFighter* asset);
  const Vuva::PlayerCustomizationFighter* asset;
};

class Trainer : public World::xJQEntity {
 public:
  Trainer(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationTrainer* asset);
  // The model instance of the model reference record the trainer names;
  // null for a uid naming nothing or a record of another kind.
  const World::ModelInstanceAsset* GetTrainerModel() const;
  const Vuva::PlayerCustomizationTrainer* asset;
};

class LoadSet : public World::xJQEntity {
 public:
  LoadSet(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationLoadSet* asset);
};

// The native form of PlayerCustomizationPresetSection: the same four values in the same order, but
// as enums and without the big-endian wrappers, so the two can't be copied as raw bytes.
struct PresetSection {
  Vuva::SectionEnum Section;
  Vuva::StyleEnum Style;
  Vuva::PatternEnum Pattern;
  Vuva::ColorEnum Color;
};

class Preset : public World::xJQEntity {
 public:
  // Section entry i names section i for the nine sections.
  Preset();
  Preset(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationPreset* asset);
  void SetTrainer(Vuva::TrainerEnum t, bool lookUp);

  u32 gender = 0;
  u32 body = 0;
  // Starts at trainer 0, not at eTrainer_Default (29). Code that wants the default trainer has to
  // set it.
  Vuva::TrainerEnum trainer = static_cast<Vuva::TrainerEnum>(0);
  int Tattoo = 0;
  u32 numSections = 0;
  PresetSection sections[kPresetSections] = {};
};

class Master : public World::xJQEntity {
 public:
  // No valid index can reach this value, and a plain "index < trainersCount" test rejects it as
  // well.
  static constexpr u32 kNoTrainer = 0xFFFFFFFFu;

  // The first master constructed becomes the global one.
  Master(World::EntityHandleBase* handle, const Vuva::PlayerCustomizationMaster* asset);
  // A destroyed global master is no longer the global one.
  ~Master() override;

  // Resolves the catalogue once.
  void Setup();
  // Converts a trainer value into a position in trainers. The two aren't interchangeable: the
  // value comes from each trainer's TrainerType, the position from the order in which the master
  // lists its uids.
  u32 GetTrainerIndex(Vuva::TrainerEnum t) const;
  Trainer* GetTrainer(Vuva::TrainerEnum t) const;
  // A player number outside the two slots reads player 0's choice, so player 5 gets
  // curFighterIndex[0] and the array is not overrun.
  u32 GetCurFighterIndex(u32 player) const { return player < 2 ? curFighterIndex[player] : curFighterIndex[0]; }

  const Vuva::PlayerCustomizationMaster* asset;
  ColorSet* colorSet = nullptr;
  Gender* genders = nullptr;
  u32 gendersCount = 0;
  Fighter** fighters = nullptr;
  u32 fightersCount = 0;
  Trainer** trainers = nullptr;
  u32 trainersCount = 0;
  TattooSet* tattooSet = nullptr;
  bool isSetup = false;
  // An index into fighters, not a FighterType. The start value 20 can lie past the end: with 12
  // fighters, "20 < fightersCount" fails in zPlayerResources.cpp, and the player template is then
  // found by its type name. Readers must check the index against fightersCount.
  u32 curFighterIndex[2] = {20, 20};
};

// A pollable status with hooks for its changes. Code that waits can either read status or override
// a hook; the hooks do nothing by default.
class ProfileManagerCB {
 public:
  enum Status { None = 0, Running = 1, Done = 2 };
  virtual ~ProfileManagerCB() = default;
  virtual void OnReset() {}
  virtual void OnRunning() {}
  virtual void OnDone() {}
  void Reset() {
    // The status changes before the hook runs, so an override already sees None.
    status = None;
    OnReset();
  }
  void SetDone() {
    // Set before OnDone, so an override may call Reset and the status stays None afterwards
    // instead of being overwritten with Done.
    status = Done;
    OnDone();
  }
  Status status = None;
};

// Null before a master has been constructed and again after the global one is destroyed, so
// callers must test the result.
Master* GetMaster();
void Initialize();
// Applies nothing to the entity; tells the callback it is done.
void ApplyTo(xEnt* ent, const Preset* preset, ProfileManagerCB* cb);
void SceneStart_Load();
// The scene start's loading callback.
extern ProfileManagerCB sceneStartLoadingCB;
// The exercise player's preset, kept for the whole run.
Preset& GetExercisePreset();
// The master forgotten and the preset back to its start (tests).
void ResetForTests();

}  // namespace zPlayerCustomization

// Queues the preset trainer's scene on the player's extra-domain set.
void MyFunctionToLoadTrainerScene(bool bUTMScene);
// The menu counter's value changed: the trainer-selection counter picks the
// trainer value - 1.
void zPlayerCustomizationCounterChanged(u64 counterUID, int value);

// A readable description of a disc folder, and the writer that makes it:
// pack files with their domains and sections, the domain directory, and
// plain files copied as they are.
//
//   # comments start with '#'; words are separated by blanks; "quoted words" may hold blanks
//   copy boot.ini                   copy a file (named relative to the description) to the disc
//   put notes.txt text "a b"        append bytes (file, text or hex, as below) to a disc file
//   soundproject media/EN_US/SFX.fev SFX category fx group level event ding length 300 event hum length 900 loop
//                                   an audio-kit project file (tools/SoundProjectWriter.h):
//                                   categories, top-level groups, and events of the last group
//                                   (and of the last category, else "master"), one-shot unless
//                                   "loop", each with its length in milliseconds, 2-D unless
//                                   "3d DISTANCE" (heard to DISTANCE metres)
//   directory domainUID.dir         name of the directory file (this is the default)
//   pack packs/boot.pak sector 2048 a pack file; "sector" is optional (2048)
//   domain Boot uid 0x100000001     a domain of the current pack; "uid" and "flags" optional
//   section P lang 0 key 0          a section of the current domain: kind (up to four
//                                   characters), then optional "lang", "key", "align",
//                                   "flags", "parcel" (parcel type), "name", "extern"
//   file data/a.bin                 append a file's bytes to the current section
//   text "hello"                    append the text's bytes
//   hex 00 01 ff                    append bytes
//   meta PSL hex 01 02 03 04        a meta record of the current section
//   parcel PFST lang 0 key 0        a parcel section (options as for a section); then:
//   table                           a table of contents with its data slice
//   blob 0x100000002 RawBlob flags 1 text "..."
//                                   a blob of the current table: uid, type (a type name or
//                                   its hash), optional "flags" (bit 0: create its entity)
//                                   and "subtype", then its bytes
//   blob 0x100000003 Counter flags 1 record Value=3 base.baseFlags=3
//                                   a blob written from its type's record declaration
//                                   (tools/SchemaWriter): number fields by name, embedded
//                                   records' fields by dotted name; the scripted objects'
//                                   header gets the blob's uid and type and is enabled
//   blob 0x20 ExerciseSession record "DisplayName=Quick Three" Exercises[1].Exercise=0x102
//   blob 0x21 UIDReference record nameHash=hash:PLYX aid=0x4100
//                                   more of a record's fields: a text field's text (quote
//                                   the whole word), the records or numbers a pointer or
//                                   array field points at by [index] (counted by the
//                                   highest; a special structure, such as a sound event
//                                   path, by its 32-bit words), an inline array's element by [index], a
//                                   name's hash (hash:NAME); a typed slot's record by its
//                                   type (condition:Condition_CheckVariable.VariableName=1,
//                                   or "action:Type=" zeroed) or its type word alone
//                                   (srcEvent=0x1234), with "slot.params" the values
//                                   its type word's data holds, each u8:, u32:, u64: or
//                                   f32: and a value ("DestEvent.params=u32:7 f32:2.5");
//                                   a line ending in '\' goes on in the next
//   blob 0x22 ScaleformBlob flags 1 movie menu.swf frames 30
//                                   a movie blob of a movie header (tools/FlashMovieWriter.h):
//                                   its file name, then width, height and frames; with
//                                   "font NAME" (once per font) a font movie of those fonts
//   blob 0x25 Font flags 1 font glyphs.txt
//                                   a bitmap font from its glyph source (tools/BitmapFontWriter.h):
//                                   the font at the uid, its glyph blob, atlas texture and
//                                   atlas image at the next three uids
//   blob 0x26 GenericShader flags 1 textprototype 0x27
//                                   the prototype text is drawn through (tools/BitmapFontWriter.h):
//                                   its shader at the uid, then its effect, a material over the
//                                   texture 0x27, the immediate geometry, the prototype and the
//                                   material's render mode
//   blob 0x28 GenericShader flags 1 effectprototype 0x27
//                                   the same blobs of the prototype the game's effects
//                                   (particles, ribbons, decals) draw through, showing the
//                                   material's texture 0x27
//   blob 0x23 SkeletonBlob flags 1 skeleton joint 0 0 0 joint 0.25 0.3 0 parent 0 mirror 2 ...
//                                   a skeleton blob (tools/SkinnedModelWriter.h): one group,
//                                   then joints bound unturned at X Y Z, each with an optional
//                                   parent and left-right partner (joint numbers from 0)
//   blob 0x24 ComboAnimBlob flags 1 clip seconds 1 frames 8 transforms 4 turn 2 z 0:-45 4:45 8:-45 place 2 0.25 0.3 0
//                                   a combo clip (tools/ComboAnimWriter.h) of its transforms
//                                   (the skeleton's group, then its joints): a turned one
//                                   about x, y or z through FRAME:DEGREES keys from frame 0
//                                   to the last, a placed one at X Y Z, the others unturned
//                                   at 0
//   blob 0x30 Model flags 1 skinnedmodel skeleton 0x23 part 0 -0.2 -0.6 0.2 0.4 00FF00 ...
//                                   a skinned model (tools/SkinnedModelWriter.h): the
//                                   prototype at the uid, its mesh, data, texture and shading
//                                   at the next nine uids; each part a rectangle of the
//                                   model's x-y plane following a joint, in a colour, or
//                                   with "deep D" a box that deep; "lit GRADIENT" gives it
//                                   normals and a material shaded by its instance's light
//                                   kit through that light gradient; "casts" gives it a
//                                   shadow along its kit's light ("casts scene": along the
//                                   scene's default shadow direction), "receives" a
//                                   collision tree that shadows fall on
//   blob 0x33 StringsAsset flags 1 strings "MNU_OK=OK" "OBJ_ONE=Collect them all"
//                                   a string table (tools/TextWriter.h): each key's text
//   blob 0x31 LightGradient flags 1 ramp 0:0 31:0 63:1
//                                   a light gradient of 64 grey entries, the entries between
//                                   two ENTRY:VALUE keys on the line between them
//   blob 0x32 WallNet flags 1 wallnet vertex 0 0 0 vertex 1 0 0 vertex 1 0 1 triangle 0 1 2 bound 0 3
//                                   a wall net (tools/WallNetWriter.h) of its vertices, its
//                                   triangles by vertex numbers (from 0) and its outlines,
//                                   each N vertices from FIRST
//   slice 2 hex 00 00               a slice of another type, dropped by the loader
//   include more.txt                the lines of another description (named relative to
//                                   this one) read in place
//
//   Tools::DiscRecipe disc;
//   if (!Tools::ParseDiscDescription(text, "content/disc.txt", disc, &error)) fail;
//   if (!Tools::WriteDisc(disc, "build/disc", &error)) fail;
#pragma once

#include "tools/PackWriter.h"

#include <string>
#include <vector>

namespace Tools {

struct DiscRecipe {
  std::string directoryName = "domainUID.dir";
  std::vector<PackRecipe> packs;
  struct Copy {
    std::string from;  // host path
    std::string to;    // disc name
  };
  std::vector<Copy> copies;
  struct File {
    std::string to;  // disc name
    std::vector<u8> bytes;
  };
  std::vector<File> files;
};

// Parses a description; names of "file" and "copy" lines are taken relative
// to the folder of `path`. On failure the error names the line.
bool ParseDiscDescription(const std::string& text, const std::string& path, DiscRecipe& out, std::string* error);
// Reads and parses a description file.
bool ReadDiscDescription(const std::string& path, DiscRecipe& out, std::string* error);
// Writes the directory, the packs, the copies and the files under root,
// making folders. The disc is written whole in a folder beside root first
// and then takes root's place (a folder already there is replaced): a
// failure leaves root as it was, with no half-made disc.
bool WriteDisc(const DiscRecipe& disc, const std::string& root, std::string* error);

}  // namespace Tools

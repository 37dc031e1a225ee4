#include "tools/DiscDescription.h"

#include "Engine/AssetManager/PackFile.h"
#include "Core/x/xString.h"
#include "Engine/Schema/BaseAsset.h"
#include "Platform/Host/HostFile.h"
#include "Engine/Util/RTTID.h"
#include "tools/BitmapFontWriter.h"
#include "tools/CinematicWriter.h"
#include "tools/ComboAnimWriter.h"
#include "tools/CurveWriter.h"
#include "tools/DiscHashList.h"
#include "tools/FlashMovieWriter.h"
#include "tools/SchemaWriter.h"
#include "tools/SkinnedModelWriter.h"
#include "tools/WallNetWriter.h"
#include "tools/SoundProjectWriter.h"
#include "tools/TextWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Tools {

namespace {

// Splits a line into words; "quoted words" keep their blanks; '#' outside
// quotes starts a comment.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& why) {
  words.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      const std::size_t end = line.find('"', i + 1);
      if (end == std::string::npos) {
        why = "unterminated quote";
        return false;
      }
      words.push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
      words.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

// The words that start a movie's options.
bool IsMovieOption(const std::string& word) {
  for (const char* o : {"width", "height", "frames", "font", "rect", "text", "function", "clip"})
    if (word == o) return true;
  return false;
}

bool ParseNumber(const std::string& word, long long lo, long long hi, long long& value) {
  if (word.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(word.c_str(), &end, 0);
  if (errno != 0 || *end != 0 || v < lo || v > hi) return false;
  value = v;
  return true;
}

bool ParseU64(const std::string& word, u64& value) {
  if (word.empty() || word[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(word.c_str(), &end, 0);
  if (errno != 0 || *end != 0) return false;
  value = v;
  return true;
}

bool ReadHostFile(const std::string& path, std::vector<u8>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

class Parser {
 public:
  explicit Parser(DiscRecipe& disc) : disc_(disc) {}

  // The lines of a description file at path; the first failure sets error
  // ("file:line: why") and ends the parse.
  bool Text(const std::string& text, const std::string& path, int depth, std::string* error) {
    const std::string outerBase = base_;
    const std::filesystem::path p(path);
    base_ = p.has_parent_path() ? p.parent_path().string() + "/" : std::string();
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> words;
    bool ok = true;
    for (int number = 1; ok && std::getline(in, line); ++number) {
      // A line ending in '\\' goes on in the next one (its number names both).
      const int first = number;
      std::string next;
      while (!line.empty() && (line.back() == '\\' || line.back() == '\r')) {
        if (line.back() == '\r') {
          line.pop_back();
          continue;
        }
        line.back() = ' ';
        if (!std::getline(in, next)) break;
        line += next;
        ++number;
      }
      std::string why;
      if (!SplitWords(line, words, why)) {
        ok = false;
      } else if (!words.empty() && words[0] == "include") {
        if (words.size() != 2) {
          why = "include takes one file";
          ok = false;
        } else if (depth >= kMaxIncludeDepth) {
          why = "includes nest more than " + std::to_string(kMaxIncludeDepth) + " deep";
          ok = false;
        } else {
          std::vector<u8> bytes;
          const std::string included = base_ + words[1];
          if (!ReadHostFile(included, bytes)) {
            why = "cannot read \"" + included + "\"";
            ok = false;
          } else if (!Text(std::string(bytes.begin(), bytes.end()), included, depth + 1, error)) {
            base_ = outerBase;
            return false;  // the included file's line is named
          }
        }
      } else {
        ok = words.empty() || Line(words, why);
      }
      if (!ok && error) *error = path + ":" + std::to_string(first) + ": " + why;
    }
    base_ = outerBase;
    return ok;
  }

 private:
  static constexpr int kMaxIncludeDepth = 8;

  bool Line(const std::vector<std::string>& w, std::string& why) {
    const std::string& cmd = w[0];
    if (cmd == "copy") return Copy(w, why);
    if (cmd == "put") return Put(w, why);
    if (cmd == "soundproject") return SoundProject(w, why);
    if (cmd == "directory") {
      if (w.size() != 2) return Bad(why, "directory takes one name");
      disc_.directoryName = w[1];
      return true;
    }
    if (cmd == "pack") return Pack(w, why);
    if (cmd == "domain") return Domain(w, why);
    if (cmd == "section" || cmd == "parcel") return Section(w, why);
    if (cmd == "table" || cmd == "blob" || cmd == "slice") return ParcelLine(w, why);
    if (cmd == "file" || cmd == "text" || cmd == "hex") {
      if (!section_ || section_->isParcel) return Bad(why, cmd + " outside a section");
      return Bytes(w, 0, section_->bytes, why);
    }
    if (cmd == "meta") {
      if (!section_) return Bad(why, "meta outside a section");
      if (w.size() < 3 || w[1].size() > 4) return Bad(why, "meta takes a type of up to four characters and bytes");
      MetaRecipe m;
      m.type = w[1];
      if (!Bytes(w, 2, m.data, why)) return false;
      section_->metas.push_back(std::move(m));
      return true;
    }
    return Bad(why, "unknown command \"" + cmd + "\"");
  }

  static bool Bad(std::string& why, const std::string& text) {
    why = text;
    return false;
  }

  bool Copy(const std::vector<std::string>& w, std::string& why) {
    if (w.size() != 2 && w.size() != 3) return Bad(why, "copy takes a file and an optional disc name");
    const std::string to = w.size() == 3 ? w[2] : w[1];
    if (!Loader::IsContentRelativeName(to.c_str())) return Bad(why, "disc name \"" + to + "\" leaves the disc");
    disc_.copies.push_back({base_ + w[1], to});
    return true;
  }

  bool Put(const std::vector<std::string>& w, std::string& why) {
    if (w.size() < 3) return Bad(why, "put takes a disc name and bytes");
    if (!Loader::IsContentRelativeName(w[1].c_str())) return Bad(why, "disc name \"" + w[1] + "\" leaves the disc");
    DiscRecipe::File* file = nullptr;
    for (DiscRecipe::File& f : disc_.files) file = f.to == w[1] ? &f : file;
    if (!file) {
      disc_.files.push_back({w[1], {}});
      file = &disc_.files.back();
    }
    return Bytes(w, 2, file->bytes, why);
  }

  // soundproject DISC-NAME PROJECT then, in order: "category NAME", "group
  // NAME" (top level), "event NAME length MS [loop] [3d DISTANCE]" (a 3-D
  // event heard to DISTANCE metres; in the last group, of
  // the last category or "master"), "reverb NAME room MB decay SECONDS" (a
  // reverb preset of that room level and decay time, the rest a plain room's).
  // A reverb preset of a plain room, with the room level and decay given.
  static FMOD_REVERB_PROPERTIES PlainRoomReverb(int room, float decay) {
    return FMOD_REVERB_PROPERTIES{0,     0,     1.0f,   room,     -100,    0,      decay,  0.83f, 1.0f,   -2602,
                                  0.007f, 200, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0x3F};
  }

  bool SoundProject(const std::vector<std::string>& w, std::string& why) {
    if (w.size() < 3) return Bad(why, "soundproject takes a disc name and a project name");
    if (!Loader::IsContentRelativeName(w[1].c_str())) return Bad(why, "disc name \"" + w[1] + "\" leaves the disc");
    for (const DiscRecipe::File& f : disc_.files)
      if (f.to == w[1]) return Bad(why, "disc file \"" + w[1] + "\" is written twice");
    SoundProjectRecipe project;
    project.name = w[2];
    int category = -1, group = -1;
    for (std::size_t i = 3; i < w.size(); i += 2) {
      if (i + 1 >= w.size()) return Bad(why, "soundproject: \"" + w[i] + "\" without a name");
      if (w[i] == "category") {
        category = project.AddCategory(w[i + 1]);
      } else if (w[i] == "group") {
        group = project.AddGroup(w[i + 1]);
      } else if (w[i] == "event") {
        long long ms = 0;
        if (group < 0) return Bad(why, "soundproject: event \"" + w[i + 1] + "\" before any group");
        if (i + 3 >= w.size() || w[i + 2] != "length" || !ParseNumber(w[i + 3], 1, UINT32_MAX, ms))
          return Bad(why, "soundproject: event \"" + w[i + 1] + "\" takes length <ms>");
        SoundProjectRecipe::Event e;
        e.name = w[i + 1];
        e.group = group;
        e.category = category;
        e.lengthMs = static_cast<u32>(ms);
        i += 2;
        if (i + 2 < w.size() && w[i + 2] == "loop") {
          e.oneShot = false;
          ++i;
        }
        if (i + 2 < w.size() && w[i + 2] == "3d") {
          if (i + 3 >= w.size() || !ParseFloat(w[i + 3], e.maxDistance) || !(e.maxDistance > 0.0f))
            return Bad(why, "soundproject: event \"" + e.name + "\": 3d takes its distance in metres");
          e.threeD = true;
          i += 2;
        }
        project.AddEvent(e);
      } else if (w[i] == "reverb") {
        long long room = 0;
        float decay = 0.0f;
        if (i + 5 >= w.size() || w[i + 2] != "room" || !ParseNumber(w[i + 3], -10000, 1000, room) ||
            w[i + 4] != "decay" || !ParseFloat(w[i + 5], decay) || decay < 0.1f || decay > 20.0f)
          return Bad(why, "soundproject: reverb \"" + w[i + 1] +
                              "\" takes room <-10000..1000 mB> decay <0.1..20 s>");
        project.AddPreset(w[i + 1], PlainRoomReverb(static_cast<int>(room), decay));
        i += 4;
      } else {
        return Bad(why, "soundproject: category, group, event or reverb, not \"" + w[i] + "\"");
      }
    }
    DiscRecipe::File file{w[1], {}};
    std::string error;
    if (!WriteSoundProject(project, file.bytes, &error)) return Bad(why, "soundproject: " + error);
    disc_.files.push_back(std::move(file));
    return true;
  }

  bool Pack(const std::vector<std::string>& w, std::string& why) {
    if (w.size() < 2) return Bad(why, "pack takes a name");
    if (!Loader::IsContentRelativeName(w[1].c_str())) return Bad(why, "pack name \"" + w[1] + "\" leaves the disc");
    PackRecipe p;
    p.path = w[1];
    for (std::size_t i = 2; i < w.size(); i += 2) {
      long long v = 0;
      if (w[i] != "sector" || i + 1 >= w.size() || !ParseNumber(w[i + 1], 32, Loader::kMaxSectorSize, v))
        return Bad(why, "pack options: sector <size>");
      p.sectorSize = static_cast<s32>(v);
    }
    disc_.packs.push_back(std::move(p));
    domain_ = nullptr;
    section_ = nullptr;
    return true;
  }

  bool Domain(const std::vector<std::string>& w, std::string& why) {
    if (disc_.packs.empty()) return Bad(why, "domain outside a pack");
    if (w.size() < 2) return Bad(why, "domain takes a name");
    DomainRecipe d;
    d.name = w[1];
    for (std::size_t i = 2; i < w.size(); i += 2) {
      if (i + 1 >= w.size()) return Bad(why, "domain option \"" + w[i] + "\" without a value");
      long long v = 0;
      if (w[i] == "uid") {
        if (!ParseU64(w[i + 1], d.uid)) return Bad(why, "bad uid \"" + w[i + 1] + "\"");
      } else if (w[i] == "flags" && ParseNumber(w[i + 1], INT32_MIN, UINT32_MAX, v)) {
        d.attributeFlags = static_cast<s32>(v);
      } else {
        return Bad(why, "domain options: uid <n>, flags <n>");
      }
    }
    disc_.packs.back().domains.push_back(std::move(d));
    domain_ = &disc_.packs.back().domains.back();
    section_ = nullptr;
    return true;
  }

  bool Section(const std::vector<std::string>& w, std::string& why) {
    if (!domain_) return Bad(why, "section outside a domain");
    if (w.size() < 2 || w[1].empty() || w[1].size() > 4) return Bad(why, "section takes a kind of up to four characters");
    SectionRecipe s;
    s.sectionType = SectionTag(w[1]);
    for (std::size_t i = 2; i < w.size(); i += 2) {
      if (i + 1 >= w.size()) return Bad(why, "section option \"" + w[i] + "\" without a value");
      const std::string& key = w[i];
      const std::string& val = w[i + 1];
      long long v = 0;
      if (key == "name") {
        s.name = val;
      } else if (key == "extern") {
        s.externName = val;
      } else if (key == "lang" && ParseNumber(val, 0, 0xFFFF, v)) {
        s.langID = static_cast<u16>(v);
      } else if (key == "key" && ParseNumber(val, INT32_MIN, INT32_MAX, v)) {
        s.userKey = static_cast<s32>(v);
      } else if (key == "align" && ParseNumber(val, 0, INT32_MAX, v)) {
        s.memoryAlignment = static_cast<s32>(v);
      } else if (key == "flags" && ParseNumber(val, INT32_MIN, UINT32_MAX, v)) {
        s.attributeFlags = static_cast<s32>(v);
      } else if (key == "parcel" && ParseNumber(val, 0, 255, v)) {
        s.parcelType = static_cast<u8>(v);
      } else {
        return Bad(why, "bad section option \"" + key + " " + val + "\"");
      }
    }
    s.isParcel = w[0] == "parcel";
    domain_->sections.push_back(std::move(s));
    section_ = &domain_->sections.back();
    return true;
  }

  // "table", "blob UID TYPE [flags N] [subtype N] BYTES" or "slice TYPE BYTES"
  // inside a parcel.
  bool ParcelLine(const std::vector<std::string>& w, std::string& why) {
    if (!section_ || !section_->isParcel) return Bad(why, w[0] + " outside a parcel");
    Tools::ParcelRecipe& p = section_->parcel;
    if (w[0] == "table") {
      if (w.size() != 1) return Bad(why, "table takes nothing");
      p.AddTable();
      return true;
    }
    long long v = 0;
    if (w[0] == "slice") {
      if (w.size() < 3 || !ParseNumber(w[1], 2, INT32_MAX, v)) return Bad(why, "slice takes a type of 2 or more and bytes");
      std::vector<u8> bytes;
      if (!Bytes(w, 2, bytes, why)) return false;
      p.AddDropped(static_cast<s32>(v), std::move(bytes));
      return true;
    }
    if (p.pieces.empty() || p.pieces.back().type != 0) return Bad(why, "blob outside a table");
    if (w.size() < 4) return Bad(why, "blob takes a uid, a type and bytes");
    BlobRecipe b;
    if (!ParseU64(w[1], b.uid)) return Bad(why, "bad uid \"" + w[1] + "\"");
    b.wmlTypeID = TypeHash(w[2]);
    // A record kind with no row of the type table (an item a placed object
    // names) is written under its name's hash.
    if (!b.wmlTypeID && Schema::FindWmlCase(xStrHash(w[2].c_str()))) b.wmlTypeID = xStrHash(w[2].c_str());
    if (!b.wmlTypeID) {
      u64 hash = 0;
      if (!ParseU64(w[2], hash) || hash > 0xFFFFFFFFu) return Bad(why, "unknown type \"" + w[2] + "\"");
      b.wmlTypeID = static_cast<u32>(hash);
    }
    std::size_t i = 3;
    for (; i + 1 < w.size() && (w[i] == "flags" || w[i] == "subtype"); i += 2) {
      if (!ParseNumber(w[i + 1], 0, 0xFFFF, v)) return Bad(why, "bad " + w[i] + " \"" + w[i + 1] + "\"");
      (w[i] == "flags" ? b.flags : b.subType) = static_cast<u16>(v);
    }
    if (i < w.size() && w[i] == "skinnedmodel") return SkinnedModel(w, i + 1, b, p, why);
    if (i < w.size() && w[i] == "font") return Font(w, i + 1, b, p, why);
    if (i < w.size() && (w[i] == "textprototype" || w[i] == "effectprototype"))
      return ColouredPrototype(w, i, b, p, why);
    if (i < w.size() && w[i] == "texture") return SolidTexture(w, i + 1, b, p, why);
    if (i < w.size() && w[i] == "wallnet") {
      if (!WallNet(w, i + 1, b, why)) return false;
      p.pieces.back().blobs.push_back(std::move(b));
      return true;
    }
    if (i < w.size() && w[i] == "record") {
      if (!Record(w, i + 1, b, why)) return false;
    } else if (!Bytes(w, i, b.bytes, why)) {
      return false;
    }
    p.pieces.back().blobs.push_back(std::move(b));
    return true;
  }

  // "skinnedmodel skeleton UID [joints N] [lit GRADIENT] [lights] [casts [scene]] [receives] [fog]
  // part JOINT X0 Y0 X1 Y1 RRGGBB [z Z | flat Y] [deep D] ...": a model
  // prototype at the
  // blob's uid and the nine blobs that draw it after it
  // (tools/SkinnedModelWriter.h), all with the blob's flags; a part is
  // upright at depth Z (0 unless given) or lies flat at height Y, its Y0 and
  // Y1 along z, and with a depth it is a box that deep. A lit model carries
  // normals and is shaded by its instance's light kit through the light
  // gradient GRADIENT; with "lights" it carries normals and is shaded by
  // the scene's point and spot lights (besides its kit when lit); one that
  // casts a shadow casts it along its light kit's light (with "scene", along
  // the scene's default shadow direction), one that receives shadows has a
  // collision tree of its faces;
  // a fogged one is drawn under its viewport's fog.
  static bool SkinnedModel(const std::vector<std::string>& w, std::size_t at, const BlobRecipe& b,
                           ParcelRecipe& parcel, std::string& why) {
    if (b.wmlTypeID != Util::g_rttidDataTable[Util::RTTID_Model].wmlType)
      return Bad(why, "a skinned model is a blob of type Model");
    SkinnedModelRecipe m;
    long long v = 0;
    for (std::size_t i = at; i < w.size();) {
      if (w[i] == "skeleton" && i + 1 < w.size() && ParseU64(w[i + 1], m.skeleton)) {
        i += 2;
      } else if (w[i] == "joints" && i + 1 < w.size() && ParseNumber(w[i + 1], 1, 255, v)) {
        m.jointCount = static_cast<u8>(v);
        i += 2;
      } else if (w[i] == "lit" && i + 1 < w.size() && ParseU64(w[i + 1], m.gradient)) {
        m.lit = true;
        i += 2;
      } else if (w[i] == "lights") {
        m.sceneLights = true;
        ++i;
      } else if (w[i] == "casts" || w[i] == "receives") {
        (w[i] == "casts" ? m.castsShadow : m.receivesShadows) = true;
        if (w[i] == "casts" && i + 1 < w.size() && w[i + 1] == "scene") m.castsAlongScene = true, ++i;
        ++i;
      } else if (w[i] == "fog") {
        m.fogged = true;
        ++i;
      } else if (w[i] == "part" && i + 6 < w.size()) {
        SkinnedPart part;
        long long colour = 0;
        if (!ParseNumber(w[i + 1], 0, 254, v) || !ParseFloat(w[i + 2], part.x0) || !ParseFloat(w[i + 3], part.y0) ||
            !ParseFloat(w[i + 4], part.x1) || !ParseFloat(w[i + 5], part.y1) || w[i + 6].size() != 6 ||
            !ParseNumber("0x" + w[i + 6], 0, 0xFFFFFF, colour))
          return Bad(why, "a part is: part JOINT X0 Y0 X1 Y1 RRGGBB [z Z | flat Y]");
        part.joint = static_cast<u8>(v);
        part.rgba = static_cast<u32>(colour) << 8 | 0xFF;
        i += 7;
        if (i + 1 < w.size() && (w[i] == "z" || w[i] == "flat")) {
          part.flat = w[i] == "flat";
          if (!ParseFloat(w[i + 1], part.at)) return Bad(why, "a part's depth or height is a number: " + w[i + 1]);
          i += 2;
        }
        if (i + 1 < w.size() && w[i] == "deep") {
          if (!ParseFloat(w[i + 1], part.depth) || !(part.depth > 0))
            return Bad(why, "a part's depth is a number above 0: " + w[i + 1]);
          i += 2;
        }
        m.parts.push_back(part);
      } else {
        return Bad(why,
                   "skinned model options: skeleton <uid>, joints <n>, lit <gradient uid>, lights, casts, receives, fog, part JOINT X0 "
                   "Y0 X1 Y1 RRGGBB [z Z | flat Y] [deep D]");
      }
    }
    if (!m.skeleton) return Bad(why, "a skinned model names its skeleton");
    std::vector<TypedBlob> blobs;
    if (!WriteSkinnedModel(b.uid, m, blobs, &why)) return false;
    AddWritten(b, blobs, parcel);
    return true;
  }

  // Written blobs into the parcel's current table, each with the flags of
  // the line that made them.
  static void AddWritten(const BlobRecipe& b, std::vector<TypedBlob>& blobs, ParcelRecipe& parcel) {
    for (TypedBlob& t : blobs) {
      BlobRecipe out = b;
      out.uid = t.uid;
      out.wmlTypeID = Util::g_rttidDataTable[t.tid].wmlType;
      out.bytes = std::move(t.bytes);
      parcel.pieces.back().blobs.push_back(std::move(out));
    }
  }

  // "font FILE": the bitmap font of a glyph source (tools/BitmapFontWriter.h,
  // named relative to the description): the font at the blob's uid, its
  // glyph blob, atlas texture and atlas image at the next three.
  bool Font(const std::vector<std::string>& w, std::size_t at, const BlobRecipe& b, ParcelRecipe& parcel,
            std::string& why) const {
    if (b.wmlTypeID != Util::g_rttidDataTable[Util::RTTID_Font].wmlType) return Bad(why, "a font is a blob of type Font");
    if (at + 1 != w.size()) return Bad(why, "a font takes its glyph source's file name");
    std::vector<u8> data;
    if (!ReadHostFile(base_ + w[at], data)) return Bad(why, "cannot read \"" + base_ + w[at] + "\"");
    BitmapFont font;
    std::string fault;
    if (!ReadBitmapFont(std::string(data.begin(), data.end()), font, &fault)) return Bad(why, w[at] + ", " + fault);
    std::vector<TypedBlob> blobs;
    WriteBitmapFont(b.uid, font, blobs);
    AddWritten(b, blobs, parcel);
    return true;
  }

  // "textprototype TEXTURE [screen]": the prototype text is drawn through
  // (tools/BitmapFontWriter.h): its shader at the blob's uid, then its
  // effect, material (over TEXTURE), immediate geometry, the prototype and
  // the material's render mode; with "screen" its positions lie on the
  // screen instead of going through the camera. "effectprototype TEXTURE":
  // the same blobs of the prototype the game's effects (particles, ribbons,
  // decals) are drawn through, which shows the material's texture.
  static bool ColouredPrototype(const std::vector<std::string>& w, std::size_t at, const BlobRecipe& b,
                                ParcelRecipe& parcel, std::string& why) {
    const std::string& form = w[at++];
    const bool text = form == "textprototype";
    if (b.wmlTypeID != Util::g_rttidDataTable[Util::RTTID_GenericShader].wmlType)
      return Bad(why, "a" + std::string(text ? " text" : "n effect") +
                          " prototype starts with its shader: a blob of type GenericShader");
    u64 texture = 0;
    const bool screen = text && at + 2 == w.size() && w[at + 1] == "screen";
    if ((at + 1 != w.size() && !screen) || !ParseU64(w[at], texture) || !texture)
      return Bad(why, form + " takes the uid of the texture its material shows" +
                          (text ? ", then \"screen\" or nothing" : ""));
    std::vector<TypedBlob> blobs;
    if (!text)
      WriteEffectPrototype(b.uid, texture, blobs);
    else
      (screen ? WriteScreenPrototype : WriteTextPrototype)(b.uid, texture, blobs);
    AddWritten(b, blobs, parcel);
    return true;
  }

  // "texture W H RRGGBBAA": a texture of one colour, W x H texels: the
  // texture resource at the blob's uid, its image at the next.
  static bool SolidTexture(const std::vector<std::string>& w, std::size_t at, const BlobRecipe& b,
                           ParcelRecipe& parcel, std::string& why) {
    if (b.wmlTypeID != Util::g_rttidDataTable[Util::RTTID_Texture].wmlType)
      return Bad(why, "a texture is a blob of type Texture");
    long long width = 0, height = 0, colour = 0;
    if (at + 3 != w.size() || !ParseNumber(w[at], 1, 1024, width) || !ParseNumber(w[at + 1], 1, 1024, height) ||
        w[at + 2].size() != 8 || !ParseNumber("0x" + w[at + 2], 0, 0xFFFFFFFF, colour))
      return Bad(why, "a texture is: texture W H RRGGBBAA (1 to 1024 texels a side)");
    std::vector<u8> rgba;
    for (long long t = 0; t < width * height; ++t)
      for (int c = 3; c >= 0; --c) rgba.push_back(static_cast<u8>(colour >> (8 * c)));
    TextureResourceRecipe tex;
    tex.imageBlobID = b.uid + 1;
    std::vector<TypedBlob> blobs = {
        {b.uid, Util::RTTID_Texture, WriteTextureResource(tex)},
        {b.uid + 1, Util::RTTID_RawBlob,
         WriteRgbaTextureFile(static_cast<u32>(width), static_cast<u32>(height), rgba)}};
    AddWritten(b, blobs, parcel);
    return true;
  }

  // "wallnet vertex X Y Z ... triangle A B C ... bound FIRST N ...": a wall
  // net of the vertices and the triangles over them (vertex numbers from
  // 0), its outlines each a run of N vertices from FIRST; the writer derives
  // its edges and connections.
  static bool WallNet(const std::vector<std::string>& w, std::size_t at, BlobRecipe& b, std::string& why) {
    WallNetDescription d;
    d.uid = b.uid;
    constexpr long long kMost = 0xFFFF;
    for (std::size_t i = at; i < w.size();) {
      float x = 0, y = 0, z = 0;
      long long a = 0, c = 0, e = 0;
      if (w[i] == "vertex" && i + 3 < w.size() && ParseFloat(w[i + 1], x) && ParseFloat(w[i + 2], y) &&
          ParseFloat(w[i + 3], z)) {
        d.vertices.push_back(xVec3{x, y, z});
        i += 4;
      } else if (w[i] == "triangle" && i + 3 < w.size() && ParseNumber(w[i + 1], 0, kMost, a) &&
                 ParseNumber(w[i + 2], 0, kMost, c) && ParseNumber(w[i + 3], 0, kMost, e)) {
        d.triangles.push_back({static_cast<int>(a), static_cast<int>(c), static_cast<int>(e)});
        i += 4;
      } else if (w[i] == "bound" && i + 2 < w.size() && ParseNumber(w[i + 1], 0, kMost, a) &&
                 ParseNumber(w[i + 2], 3, kMost, c)) {
        d.bounds.push_back({static_cast<int>(a), static_cast<int>(c)});
        i += 3;
      } else {
        return Bad(why, "wall net options: vertex X Y Z, triangle A B C (vertex numbers), bound FIRST N");
      }
    }
    std::string fault;
    if (!CheckWallNet(d, &fault)) return Bad(why, "wall net " + fault);
    b.bytes = WriteWallNet(d);
    return true;
  }

  // "skeleton joint X Y Z [parent N] [mirror N] ...": a skeleton of one
  // group and its joints, each bound unturned at its place, a parent before
  // its children.
  static bool Skeleton(const std::vector<std::string>& w, std::size_t at, std::vector<u8>& out, std::string& why) {
    SkeletonRecipe r;
    r.groupCount = 1;
    for (std::size_t i = at; i < w.size();) {
      long long v = 0;
      const long long joint = static_cast<long long>(r.worlds.size());
      if (w[i] == "joint" && i + 3 < w.size()) {
        float x = 0, y = 0, z = 0;
        if (!ParseFloat(w[i + 1], x) || !ParseFloat(w[i + 2], y) || !ParseFloat(w[i + 3], z))
          return Bad(why, "a joint is: joint X Y Z [parent N] [mirror N]");
        if (joint >= 254) return Bad(why, "a skeleton has at most 254 joints");
        Math::Matrix43 m = Math::_matIdentity;
        m.SetPos(x, y, z);
        r.worlds.push_back(m);
        r.parents.push_back(0xFF);
        r.mirrors.push_back(0xFF);
        i += 4;
      } else if ((w[i] == "parent" || w[i] == "mirror") && joint > 0 && i + 1 < w.size() &&
                 ParseNumber(w[i + 1], 0, 253, v)) {
        if (w[i] == "parent" && v >= joint - 1) return Bad(why, "a joint's parent comes before it");
        (w[i] == "parent" ? r.parents : r.mirrors).back() = static_cast<u8>(v);
        i += 2;
      } else {
        return Bad(why, "skeleton options: joint X Y Z, then its parent N and mirror N");
      }
    }
    if (r.worlds.empty()) return Bad(why, "a skeleton needs a joint");
    for (u8 mirror : r.mirrors)
      if (mirror != 0xFF && mirror >= r.worlds.size()) return Bad(why, "a joint's mirror is not a joint");
    out = WriteSkeleton(r);
    return true;
  }

  // "clip seconds S frames F transforms T [turn N AXIS FRAME:DEGREES ...]
  // [place N X Y Z]": a combo clip of T transforms (the skeleton's group
  // first, then its joints) over F frames lasting S seconds; a turned
  // transform's rotation about x, y or z runs linearly between its keys
  // (the first at frame 0, the last at frame F), a placed one keeps its
  // translation; the others keep no rotation and no translation.
  // "cinematic seconds S [fps F] [fov DEGREES] [clip UID] key T EX EY EZ LX
  // LY LZ ...": a cinematic of one chunk and one clip that moves the camera
  // (tools/CinematicWriter.h): each key places the eye at time T and the
  // point it looks at.
  static bool Cinematic(const std::vector<std::string>& w, std::size_t at, std::vector<u8>& out, std::string& why) {
    CinematicRecipe r;
    const std::string usage = "cinematic options: seconds S, fps F, fov DEGREES, clip UID, key T EX EY EZ LX LY LZ";
    for (std::size_t i = at; i < w.size();) {
      if (w[i] == "key") {
        CinematicRecipe::Key k;
        float* f[7] = {&k.time, &k.eye.x, &k.eye.y, &k.eye.z, &k.target.x, &k.target.y, &k.target.z};
        if (i + 7 >= w.size()) return Bad(why, usage);
        for (int j = 0; j < 7; ++j)
          if (!ParseFloat(w[i + 1 + j], *f[j])) return Bad(why, "bad number \"" + w[i + 1 + j] + "\"");
        r.keys.push_back(k);
        i += 8;
        continue;
      }
      if (i + 1 >= w.size()) return Bad(why, usage);
      if (w[i] == "clip") {
        if (!ParseU64(w[i + 1], r.clipID)) return Bad(why, "bad uid \"" + w[i + 1] + "\"");
      } else if (w[i] == "seconds" || w[i] == "fps" || w[i] == "fov") {
        float& v = w[i] == "seconds" ? r.seconds : w[i] == "fps" ? r.fps : r.fovDegrees;
        if (!ParseFloat(w[i + 1], v)) return Bad(why, "bad number \"" + w[i + 1] + "\"");
      } else {
        return Bad(why, usage);
      }
      i += 2;
    }
    return WriteCinematic(r, out, why);
  }

  static bool Clip(const std::vector<std::string>& w, std::size_t at, std::vector<u8>& out, std::string& why) {
    ComboClip clip;
    float seconds = 0;
    long long frames = 0, transforms = 0;
    if (at + 6 > w.size() || w[at] != "seconds" || !ParseFloat(w[at + 1], seconds) || !(seconds > 0) ||
        w[at + 2] != "frames" || !ParseNumber(w[at + 3], 1, 0xFFFF, frames) || w[at + 4] != "transforms" ||
        !ParseNumber(w[at + 5], 1, 255, transforms))
      return Bad(why, "a clip starts: clip seconds S frames F transforms T");
    clip.duration = seconds;
    clip.frameDuration = static_cast<u32>(frames);
    clip.timeToFrames = static_cast<float>(frames) / seconds;
    clip.jointCount = static_cast<u16>(transforms);
    ComboSegment& seg = clip.joints.emplace_back();
    std::vector<bool> turned(transforms, false), placed(transforms, false);
    std::vector<u16> keyFrames = {0, static_cast<u16>(frames)};
    for (std::size_t i = at + 6; i < w.size();) {
      long long t = 0;
      if (i + 1 >= w.size() || !ParseNumber(w[i + 1], 0, transforms - 1, t))
        return Bad(why, "clip options: turn N AXIS FRAME:DEGREES..., place N X Y Z (N a transform of the clip)");
      if (w[i] == "turn" && i + 2 < w.size() && w[i + 2].size() == 1 && w[i + 2][0] >= 'x' && w[i + 2][0] <= 'z') {
        if (turned[t]) return Bad(why, "a transform is turned once");
        const int axis = w[i + 2][0] - 'x';
        ComboSegment::RotStream stream{static_cast<u16>(t), {}};
        for (i += 3; i < w.size() && w[i].find(':') != std::string::npos; ++i) {
          const std::size_t colon = w[i].find(':');
          long long frame = 0;
          float degrees = 0;
          if (!ParseNumber(w[i].substr(0, colon), 0, frames, frame) || !ParseFloat(w[i].substr(colon + 1), degrees) ||
              (!stream.keys.empty() && frame <= stream.keys.back().frame))
            return Bad(why, "a turn's keys are FRAME:DEGREES with rising frames from 0 to the clip's last");
          const float radians = static_cast<float>(degrees * 0.017453292519943295);
          stream.keys.push_back({static_cast<u16>(frame), PackTurn(axis, radians)});
          keyFrames.push_back(static_cast<u16>(frame));
        }
        if (stream.keys.size() < 2 || stream.keys.front().frame != 0 || stream.keys.back().frame != frames)
          return Bad(why, "a turn's keys run from frame 0 to the clip's last frame");
        turned[t] = true;
        seg.rotSingle.push_back(std::move(stream));
      } else if (w[i] == "place" && i + 4 < w.size()) {
        std::array<float, 3> v{};
        if (placed[t] || !ParseFloat(w[i + 2], v[0]) || !ParseFloat(w[i + 3], v[1]) || !ParseFloat(w[i + 4], v[2]))
          return Bad(why, "a place is: place N X Y Z, once for a transform");
        placed[t] = true;
        seg.tran.cons.push_back({static_cast<u16>(t), v});
        i += 5;
      } else {
        return Bad(why, "clip options: turn N AXIS FRAME:DEGREES..., place N X Y Z (N a transform of the clip)");
      }
    }
    std::sort(keyFrames.begin(), keyFrames.end());
    keyFrames.erase(std::unique(keyFrames.begin(), keyFrames.end()), keyFrames.end());
    seg.frames = keyFrames;
    for (u16 t = 0; t < transforms; ++t) {
      if (!turned[t]) seg.rotIdent.push_back(t);
      if (!placed[t]) seg.tran.ident.push_back(t);
    }
    out = WriteComboAnim(clip);
    return true;
  }

  static bool ParseFloat(const std::string& text, float& out) {
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || *end || errno || !std::isfinite(v)) return false;
    out = v;
    return true;
  }

  // "record FIELD=VALUE ...": the blob is a record of its type's declaration.
  // A record that starts with the scripted objects' header gets the blob's
  // uid, its type and the enabled flag there first.
  bool Record(const std::vector<std::string>& w, std::size_t at, BlobRecipe& b, std::string& why) {
    const Schema::Record* record = Schema::FindDeclaration(b.wmlTypeID);
    if (!record) return Bad(why, "no record declaration for the type of blob " + w[1]);
    SchemaWriter writer(*record);
    SchemaWriter::Node root = writer.Root();
    // The header may lie in a first embedded record (an entity's part).
    for (SchemaWriter::Node at = root; at.Type().fieldCount > 0 && at.Type().fields[0].kind == Schema::Kind::Embed;) {
      const Schema::Field& first = at.Type().fields[0];
      at = at.Embed(first.name);
      if (first.record != &Vuva::kxBaseAssetRecord) continue;
      at.SetU64("id", b.uid).SetU64("baseType", b.wmlTypeID).SetU64("baseFlags", 1);
      break;
    }
    std::vector<Assignment> assignments;
    for (std::size_t i = at; i < w.size(); ++i) {
      const std::size_t eq = w[i].find('=');
      if (eq == std::string::npos) return Bad(why, "record fields are given as name=value, not \"" + w[i] + "\"");
      Assignment a;
      if (!SplitPath(w[i].substr(0, eq), a.path, why)) return false;
      a.value = w[i].substr(eq + 1);
      assignments.push_back(std::move(a));
    }
    std::vector<Assignment*> all;
    for (Assignment& a : assignments) all.push_back(&a);
    if (!Apply(root, all, 0, why)) return false;
    b.bytes = writer.Finish();
    return true;
  }

  // A field path: names joined by '.', each with an optional [index].
  struct PathStep {
    std::string name;
    long long index = -1;  // -1: none given
    std::string type;      // a typed slot's record type ("action:Action_Idle")
  };
  struct Assignment {
    std::vector<PathStep> path;
    std::string value;
  };

  static bool SplitPath(const std::string& path, std::vector<PathStep>& out, std::string& why) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t dot = path.find('.', start);
      std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      PathStep step;
      const std::size_t colon = part.find(':');
      if (colon != std::string::npos) {
        step.type = part.substr(colon + 1);
        part.resize(colon);
        if (step.type.empty()) return Bad(why, "no type after ':' in \"" + path + "\"");
      }
      const std::size_t open = part.find('[');
      if (open != std::string::npos) {
        if (part.back() != ']' || !ParseNumber(part.substr(open + 1, part.size() - open - 2), 0, 0xFFFF, step.index))
          return Bad(why, "bad index in \"" + part + "\"");
        part.resize(open);
      }
      step.name = part;
      out.push_back(std::move(step));
      if (dot == std::string::npos) return true;
      start = dot + 1;
    }
  }

  // The assignments whose path continues at `depth` below node, grouped by
  // the field they name there.
  static const Schema::Field* FieldNamed(const Schema::Record& r, const std::string& name) {
    for (u16 k = 0; k < r.fieldCount; ++k)
      if (name == r.fields[k].name) return &r.fields[k];
    return nullptr;
  }

  static bool Apply(SchemaWriter::Node node, const std::vector<Assignment*>& list, std::size_t depth,
                    std::string& why) {
    // A field named with dots ("value.bytes", "uTargetMode.Fixed.rotation")
    // takes as many steps of a path.
    for (Assignment* a : list) {
      std::vector<PathStep>& p = a->path;
      if (FieldNamed(node.Type(), p[depth].name)) continue;
      std::string joined = p[depth].name;
      for (std::size_t k = depth + 1; k < p.size() && p[k - 1].index < 0 && p[k - 1].type.empty(); ++k) {
        joined += "." + p[k].name;
        if (!FieldNamed(node.Type(), joined)) continue;
        p[k].name = joined;
        p.erase(p.begin() + static_cast<std::ptrdiff_t>(depth), p.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      }
    }
    std::vector<std::string> order;  // field names in first-use order
    for (const Assignment* a : list)
      if (std::find(order.begin(), order.end(), a->path[depth].name) == order.end()) order.push_back(a->path[depth].name);
    for (const std::string& name : order) {
      const Schema::Field* f = FieldNamed(node.Type(), name);
      if (!f && StepNamed(node.Type(), name)) {
        if (!StepNumbers(node, *StepNamed(node.Type(), name), list, depth, why)) return false;
        continue;
      }
      if (!f) return Bad(why, node.Type().name + std::string(" has no field \"") + name + "\"");
      std::vector<Assignment*> mine;
      long long count = 0;  // elements named: the highest index + 1
      for (Assignment* a : list) {
        if (a->path[depth].name != name) continue;
        mine.push_back(a);
        count = std::max(count, std::max(a->path[depth].index, 0LL) + 1);
      }
      if (!Field(node, *f, mine, depth, count, why)) return false;
    }
    return true;
  }

  // The plain numbers that follow a record (a group's items), by [index].
  static const Schema::Step* StepNamed(const Schema::Record& r, const std::string& name) {
    for (u16 k = 0; k < r.stepCount; ++k)
      if (r.steps[k].name && name == r.steps[k].name && r.steps[k].items.kind == Schema::TargetKind::Data &&
          !r.steps[k].items.record && r.steps[k].items.unit > 0 && r.steps[k].items.unit <= 8)
        return &r.steps[k];
    return nullptr;
  }

  static bool StepNumbers(SchemaWriter::Node node, const Schema::Step& step, const std::vector<Assignment*>& list,
                          std::size_t depth, std::string& why) {
    const std::string name = step.name;
    const u32 unit = step.items.unit;
    long long count = 0;
    for (const Assignment* a : list)
      if (a->path[depth].name == name) {
        if (a->path.size() != depth + 1 || !a->path[depth].type.empty())
          return Bad(why, "\"" + name + "\" follows the record as numbers: give them by [index]");
        count = std::max(count, std::max(a->path[depth].index, 0LL) + 1);
      }
    std::vector<u8> data;
    if (!NumbersByIndex(list, depth, name, unit, count, data, why)) return false;
    node.FollowData(step.name, data, static_cast<u32>(count));
    return true;
  }

  // The values of the assignments naming `name` at depth, big-endian numbers
  // of `unit` bytes at their [index] among count (missing ones 0).
  static bool NumbersByIndex(const std::vector<Assignment*>& list, std::size_t depth, const std::string& name,
                             u32 unit, long long count, std::vector<u8>& data, std::string& why) {
    data.assign(static_cast<std::size_t>(count) * unit, 0);
    for (const Assignment* a : list) {
      if (a->path[depth].name != name) continue;
      u64 v = 0;
      if (!ParseValue(a->value, v)) return Bad(why, "bad number \"" + a->value + "\" for " + name);
      const std::size_t at = static_cast<std::size_t>(std::max(a->path[depth].index, 0LL)) * unit;
      for (u32 k = 0; k < unit; ++k) data[at + k] = static_cast<u8>(v >> (8 * (unit - 1 - k)));
    }
    return true;
  }

  static bool Field(SchemaWriter::Node node, const Schema::Field& f, const std::vector<Assignment*>& mine,
                    std::size_t depth, long long count, std::string& why) {
    const std::string name = f.name;
    auto last = [&](const Assignment* a) { return a->path.size() == depth + 1; };
    auto elements = [&](long long i) {
      std::vector<Assignment*> at;
      for (Assignment* a : mine)
        if (std::max(a->path[depth].index, 0LL) == i) at.push_back(a);
      return at;
    };
    if (f.kind == Schema::Kind::Embed) {
      if (count > f.elems) return Bad(why, "\"" + name + "\" holds " + std::to_string(f.elems) + " records");
      for (long long i = 0; i < count; ++i) {
        std::vector<Assignment*> at = elements(i);
        for (const Assignment* a : at)
          if (last(a)) return Bad(why, "\"" + name + "\" is not a number field");
        if (!at.empty() && !Apply(node.Embed(f.name, static_cast<u32>(i)), at, depth + 1, why)) return false;
      }
      return true;
    }
    const bool pointed = f.kind == Schema::Kind::Pointer || f.kind == Schema::Kind::Array;
    if (pointed && f.target.kind == Schema::TargetKind::Data && f.target.record) {
      // Records pointed at: each element's fields by [index].
      std::vector<SchemaWriter::Node> nodes = node.Point(f.name, static_cast<u32>(count));
      for (long long i = 0; i < count; ++i) {
        // "Entries[2]=x" names no field of the element.
        const std::vector<Assignment*> at = elements(i);
        for (const Assignment* a : at)
          if (last(a)) return Bad(why, "\"" + name + "\" points at records: name their fields");
        if (!at.empty() && !Apply(nodes[i], at, depth + 1, why)) return false;
      }
      return true;
    }
    if (f.kind == Schema::Kind::Slot) return SlotField(node, f, mine, depth, why);
    for (const Assignment* a : mine)
      if (!last(a)) return Bad(why, "\"" + name + "\" is not an embedded record");
    if (f.kind == Schema::Kind::Value) {
      if (Schema::ScalarSize(f.scalar) == 0) return Bad(why, "\"" + name + "\" is not a number field");
      if (count > f.elems) return Bad(why, "\"" + name + "\" holds " + std::to_string(f.elems) + " numbers");
      for (const Assignment* a : mine)
        if (!SetNumber(node, f, static_cast<u32>(std::max(a->path[depth].index, 0LL)), a->value, why)) return false;
      return true;
    }
    if (pointed && f.target.kind == Schema::TargetKind::Text) {
      if (mine.size() != 1 || mine[0]->path[depth].index >= 0) return Bad(why, "\"" + name + "\" takes one text");
      node.PointText(f.name, mine[0]->value.c_str());
      return true;
    }
    const bool special = pointed && f.target.kind == Schema::TargetKind::Special;
    if (special || (pointed && f.target.kind == Schema::TargetKind::Data && f.target.unit > 0 && f.target.unit <= 8)) {
      // Plain numbers pointed at, big-endian, by [index] (missing ones 0); a
      // special structure is given as its 32-bit words.
      const u32 unit = special ? 4 : f.target.unit;
      std::vector<u8> data;
      if (!NumbersByIndex(mine, depth, name, unit, count, data, why)) return false;
      node.PointData(f.name, data, special ? 1u : static_cast<u32>(count));
      return true;
    }
    return Bad(why, "\"" + name + "\" is not a field a description can give");
  }

  // A typed slot: "slot:Type.field=value" writes a record of a declared type
  // into it ("slot:Type=" with no fields, a zeroed one); "slot=number" gives
  // its type word alone (an event id without parameters, say).
  static bool SlotField(SchemaWriter::Node node, const Schema::Field& f, const std::vector<Assignment*>& mine,
                        std::size_t depth, std::string& why) {
    const std::string name = f.name;
    const std::string& type = mine[0]->path[depth].type;
    for (const Assignment* a : mine)
      if (a->path[depth].type != type || a->path[depth].index >= 0)
        return Bad(why, "\"" + name + "\" is one typed slot: give one type");
    if (type.empty()) {
      // The type word, and with "slot.params" the parameter values after it.
      const Assignment* typeWord = nullptr;
      const Assignment* params = nullptr;
      for (const Assignment* a : mine) {
        const bool isParams = a->path.size() == depth + 2 && a->path[depth + 1].name == "params" &&
                              a->path[depth + 1].index < 0 && a->path[depth + 1].type.empty();
        const Assignment*& to = isParams ? params : typeWord;
        if (to || (!isParams && a->path.size() != depth + 1))
          return Bad(why, "\"" + name + "\" takes a type word and its params, or name:Type and its fields");
        to = a;
      }
      u64 word = 0;
      if (!typeWord || !ParseValue(typeWord->value, word) || word > 0xFFFFFFFFu)
        return Bad(why, "\"" + name + "\" takes a type word, or name:Type and its fields");
      if (!params) {
        node.SlotAt(f.name, static_cast<u32>(word), node.Offset());
        return true;
      }
      std::vector<u8> data;
      if (!ParameterBytes(params->value, data, why)) return false;
      node.SlotData(f.name, static_cast<u32>(word), data);
      return true;
    }
    // The type by name, or by its hash (an event known by its id alone).
    u64 number = 0;
    const u32 typeHash =
        ParseValue(type, number) && number <= 0xFFFFFFFFu ? static_cast<u32>(number) : xStrHash(type.c_str());
    const Schema::Record* record = Schema::FindDeclaration(typeHash);
    if (!record) return Bad(why, "no record declaration for the slot type \"" + type + "\"");
    SchemaWriter::Node sub = node.Slot(f.name, *record, typeHash);
    std::vector<Assignment*> fields;
    for (Assignment* a : mine) {
      if (a->path.size() > depth + 1) {
        fields.push_back(a);
      } else if (!a->value.empty()) {
        return Bad(why, "\"" + name + ":" + type + "\" takes fields, not a value");
      }
    }
    return fields.empty() || Apply(sub, fields, depth + 1, why);
  }

  // A slot's parameters: blank-separated values, each "u8:", "u32:", "u64:"
  // or "f32:" and its value (a whole number as below, or a float), written
  // big-endian one after the other: "u32:hash:WAVE f32:2.5".
  static bool ParameterBytes(const std::string& text, std::vector<u8>& out, std::string& why) {
    std::istringstream words(text);
    for (std::string w; words >> w;) {
      const std::size_t colon = w.find(':');
      const std::string kind = w.substr(0, colon == std::string::npos ? 0 : colon), value = w.substr(colon + 1);
      u64 v = 0;
      int size = 0;
      if (kind == "f32") {
        float f = 0;
        if (!ParseFloat(value, f)) return Bad(why, "bad parameter \"" + w + "\"");
        u32 bits = 0;
        std::memcpy(&bits, &f, 4);
        v = bits, size = 4;
      } else {
        size = kind == "u8" ? 1 : kind == "u32" ? 4 : kind == "u64" ? 8 : 0;
        if (!size || !ParseValue(value, v) || (size < 8 && v >> (8 * size)))
          return Bad(why, "a parameter is u8:, u32:, u64: or f32: and its value: \"" + w + "\"");
      }
      for (int k = size - 1; k >= 0; --k) out.push_back(static_cast<u8>(v >> (8 * k)));
    }
    if (out.empty()) return Bad(why, "a slot's params give at least one value");
    return true;
  }

  // A whole number: decimal, 0x hex, negative, or hash:TEXT (the text's
  // xStrHash).
  static bool ParseValue(const std::string& text, u64& out) {
    long long v = 0;
    if (text.rfind("hash:", 0) == 0) {
      out = xStrHash(text.c_str() + 5);
      return true;
    }
    if (ParseNumber(text, INT64_MIN, INT64_MAX, v)) {
      out = static_cast<u64>(v);
      return true;
    }
    return ParseU64(text, out);
  }

  static bool SetNumber(SchemaWriter::Node node, const Schema::Field& f, u32 index, const std::string& text,
                        std::string& why) {
    if (f.scalar == Schema::Scalar::F32 || f.scalar == Schema::Scalar::F64) {
      char* end = nullptr;
      errno = 0;
      const double v = std::strtod(text.c_str(), &end);
      if (text.empty() || *end || errno) return Bad(why, "bad number \"" + text + "\" for " + f.name);
      node.Set(f.name, v, index);
      return true;
    }
    u64 u = 0;
    if (!ParseValue(text, u)) return Bad(why, "bad number \"" + text + "\" for " + f.name);
    node.SetU64(f.name, u, index);
    return true;
  }

  // "file NAME", "text WORDS...", "hex BYTES..." or "strings KEY=TEXT..."
  // from word `at` on.
  bool Bytes(const std::vector<std::string>& w, std::size_t at, std::vector<u8>& out, std::string& why) {
    if (at >= w.size()) return Bad(why, "missing bytes");
    const std::string& kind = w[at];
    if (kind == "file") {
      if (at + 2 != w.size()) return Bad(why, "file takes one name");
      std::vector<u8> data;
      if (!ReadHostFile(base_ + w[at + 1], data)) return Bad(why, "cannot read \"" + base_ + w[at + 1] + "\"");
      out.insert(out.end(), data.begin(), data.end());
      return true;
    }
    if (kind == "text") {
      for (std::size_t i = at + 1; i < w.size(); ++i) {
        if (i > at + 1) out.push_back(' ');
        out.insert(out.end(), w[i].begin(), w[i].end());
      }
      return true;
    }
    if (kind == "strings") {
      std::vector<std::pair<std::string, std::string>> entries;
      for (std::size_t i = at + 1; i < w.size(); ++i) {
        const std::size_t eq = w[i].find('=');
        if (eq == std::string::npos || eq == 0) return Bad(why, "a string is KEY=TEXT, not \"" + w[i] + "\"");
        entries.emplace_back(w[i].substr(0, eq), w[i].substr(eq + 1));
      }
      if (entries.empty()) return Bad(why, "strings takes at least one KEY=TEXT");
      const std::vector<u8> bytes = WriteStringTable(entries);
      out.insert(out.end(), bytes.begin(), bytes.end());
      return true;
    }
    if (kind == "hex") {
      for (std::size_t i = at + 1; i < w.size(); ++i) {
        long long v = 0;
        if (w[i].size() != 2 || !ParseNumber("0x" + w[i], 0, 255, v)) return Bad(why, "bad hex byte \"" + w[i] + "\"");
        out.push_back(static_cast<u8>(v));
      }
      return true;
    }
    if (kind == "movie") {
      // A movie blob: the file name, then the movie header's stage size and
      // frame count (640 x 480, 1 frame unless given); a movie with fonts
      // ("font NAME", as often as it has fonts) is a font movie. What it
      // draws, in order: "rect L T W H RRGGBBAA [when VAR or VAR=VALUE]" and
      // "text L T W H SIZE RRGGBBAA VAR [TEXT] [when VAR or VAR=VALUE]" (VAR
      // "-" for none, "VAR:N" a number cut to N digits after the point); and
      // "function PATH N NAME..." keeps its N arguments in those variables;
      // "clip PATH X Y [hidden]" places a movie clip, whose rectangles name
      // "@PATH" as their variable.
      if (at + 2 > w.size()) return Bad(why, "movie takes a file name");
      MovieBlobRecipe blob{w[at + 1]};
      FlashMovieRecipe movie;
      const char* const kMovieOptions =
          "movie options: width, height, frames <n>, font NAME, rect L T W H RRGGBBAA [when VAR or VAR=VALUE], "
          "text L T W H SIZE RRGGBBAA VAR [TEXT] [when VAR or VAR=VALUE], function PATH N NAME..., clip PATH X Y "
          "[hidden]";
      // n numbers from w[i] on.
      auto numbers = [&](std::size_t i, std::size_t n, long long lo, long long hi, long long* v) {
        for (std::size_t k = 0; k < n; ++k)
          if (i + k >= w.size() || !ParseNumber(w[i + k], lo, hi, v[k])) return false;
        return true;
      };
      auto colour = [&](std::size_t i, u32* rgba) {
        if (i >= w.size() || w[i].size() != 8 || w[i].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          return false;
        *rgba = static_cast<u32>(std::stoul(w[i], nullptr, 16));
        return true;
      };
      for (std::size_t i = at + 2; i < w.size();) {
        long long v[5] = {};
        FlashMovieRecipe::Shape sh;
        if (w[i] == "font" && i + 1 < w.size()) {
          movie.fonts.push_back({w[i + 1]});
          blob.isFont = true;
          i += 2;
        } else if (w[i] == "rect" || w[i] == "text") {
          sh.field = w[i] == "text";
          const std::size_t n = sh.field ? 5 : 4;
          if (!numbers(i + 1, n, -0x8000, 0x7FFF, v) || !colour(i + 1 + n, &sh.rgba)) return Bad(why, kMovieOptions);
          sh.left = static_cast<int>(v[0]), sh.top = static_cast<int>(v[1]);
          sh.width = static_cast<int>(v[2]), sh.height = static_cast<int>(v[3]);
          i += 2 + n;
          if (sh.field) {
            if (v[4] <= 0 || i >= w.size()) return Bad(why, kMovieOptions);
            sh.fontSize = static_cast<int>(v[4]);
            if (w[i] != "-") sh.variable = w[i];
            ++i;
            if (i < w.size() && !IsMovieOption(w[i]) && w[i] != "when") sh.text = w[i++];
            if (i + 1 < w.size() && w[i] == "when") sh.when = w[i + 1], i += 2;
          } else if (i + 1 < w.size() && w[i] == "when") {
            sh.variable = w[i + 1];
            i += 2;
          }
          movie.shapes.push_back(sh);
        } else if (w[i] == "clip") {
          if (i + 1 >= w.size() || !numbers(i + 2, 2, -0x8000, 0x7FFF, v)) return Bad(why, kMovieOptions);
          FlashMovieRecipe::Clip c{w[i + 1], static_cast<int>(v[0]), static_cast<int>(v[1])};
          i += 4;
          if (i < w.size() && w[i] == "hidden") c.hidden = true, ++i;
          movie.clips.push_back(c);
        } else if (w[i] == "function") {
          if (!numbers(i + 2, 1, 0, 255, v) || i + 3 + static_cast<std::size_t>(v[0]) > w.size())
            return Bad(why, kMovieOptions);
          FlashMovieRecipe::Function f{w[i + 1], {}};
          for (long long k = 0; k < v[0]; ++k) f.params.push_back(w[i + 3 + static_cast<std::size_t>(k)]);
          movie.functions.push_back(f);
          i += 3 + static_cast<std::size_t>(v[0]);
        } else {
          if (i + 1 >= w.size() || !ParseNumber(w[i + 1], 1, 0xFFFF, v[0])) return Bad(why, kMovieOptions);
          if (w[i] == "width") movie.width = static_cast<int>(v[0]);
          else if (w[i] == "height") movie.height = static_cast<int>(v[0]);
          else if (w[i] == "frames") movie.frameCount = static_cast<u16>(v[0]);
          else return Bad(why, kMovieOptions);
          i += 2;
        }
      }
      blob.movie = WriteFlashMovie(movie);
      const std::vector<u8> bytes = WriteMovieBlob(blob);
      out.insert(out.end(), bytes.begin(), bytes.end());
      return true;
    }
    if (kind == "ramp") {
      // A light gradient of 64 grey entries: keys "ENTRY:VALUE" from entry 0
      // to entry 63, the entries between them on the line between the keys.
      std::vector<std::pair<long long, float>> keys;
      for (std::size_t i = at + 1; i < w.size(); ++i) {
        const std::size_t colon = w[i].find(':');
        long long entry = 0;
        float value = 0;
        if (colon == std::string::npos || !ParseNumber(w[i].substr(0, colon), 0, 63, entry) ||
            !ParseFloat(w[i].substr(colon + 1), value) || (!keys.empty() && entry <= keys.back().first))
          return Bad(why, "a ramp's keys are ENTRY:VALUE, entries rising from 0 to 63: " + w[i]);
        keys.push_back({entry, value});
      }
      if (keys.size() < 2 || keys.front().first != 0 || keys.back().first != 63)
        return Bad(why, "a ramp's keys run from entry 0 to entry 63");
      std::vector<float> data;
      for (long long e = 0, k = 0; e < 64; ++e) {
        while (keys[k + 1].first < e) ++k;
        const auto& [e0, v0] = keys[k];
        const auto& [e1, v1] = keys[k + 1];
        const float v = v0 + (v1 - v0) * static_cast<float>(e - e0) / static_cast<float>(e1 - e0);
        data.insert(data.end(), {v, v, v, 0.0f});
      }
      const std::vector<u8> bytes = WriteLightGradient(data);
      out.insert(out.end(), bytes.begin(), bytes.end());
      return true;
    }
    if (kind == "cinematic") {
      std::vector<u8> bytes;
      if (!Cinematic(w, at + 1, bytes, why)) return false;
      out.insert(out.end(), bytes.begin(), bytes.end());
      return true;
    }
    if (kind == "skeleton" || kind == "clip") {
      std::vector<u8> bytes;
      if (!(kind == "skeleton" ? Skeleton(w, at + 1, bytes, why) : Clip(w, at + 1, bytes, why))) return false;
      out.insert(out.end(), bytes.begin(), bytes.end());
      return true;
    }
    if (kind == "curve") {
      // A curve: the points of a polyline, X Y Z each, at least two, and
      // "closed" last for a loop; its bounds hold the points.
      const bool closed = w.back() == "closed";
      const std::size_t end = w.size() - (closed ? 1 : 0);
      std::vector<Math::Vector3> points;
      for (std::size_t i = at + 1; i < end; i += 3) {
        float v[3] = {};
        for (std::size_t k = 0; k < 3; ++k)
          if (i + k >= end || !ParseFloat(w[i + k], v[k]))
            return Bad(why, "a curve's points are X Y Z numbers, then \"closed\" for a loop");
        points.push_back({v[0], v[1], v[2]});
      }
      if (points.size() < 2) return Bad(why, "a curve takes at least two points");
      Math::Vector3 low, high;
      PolylineBounds(points, low, high);
      const std::vector<u8> bytes = WritePolylineCurve(points, closed, low, high);
      out.insert(out.end(), bytes.begin(), bytes.end());
      return true;
    }
    return Bad(why, "bytes are given as file, text, hex, movie, ramp, skeleton, clip, curve or cinematic");
  }

  DiscRecipe& disc_;
  std::string base_;
  DomainRecipe* domain_ = nullptr;
  SectionRecipe* section_ = nullptr;
};

}  // namespace

bool ParseDiscDescription(const std::string& text, const std::string& path, DiscRecipe& out, std::string* error) {
  out = DiscRecipe{};
  Parser parser(out);
  return parser.Text(text, path, 0, error);
}

bool ReadDiscDescription(const std::string& path, DiscRecipe& out, std::string* error) {
  std::vector<u8> bytes;
  if (!ReadHostFile(path, bytes)) {
    if (error) *error = "cannot read \"" + path + "\"";
    return false;
  }
  return ParseDiscDescription(std::string(bytes.begin(), bytes.end()), path, out, error);
}

namespace {

// Writes the disc's files under folder, making folders.
bool WriteDiscFiles(const DiscRecipe& disc, const std::filesystem::path& folder, const std::string& shown,
                    std::string* error) {
  auto write = [&](const std::string& name, const std::vector<u8>& bytes) {
    const std::filesystem::path p = folder / name;
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    if (ec || !Platform::WriteFileAtomically(p.string(), bytes.data(), bytes.size())) {
      if (error) *error = "cannot write \"" + (std::filesystem::path(shown) / name).string() + "\"";
      return false;
    }
    return true;
  };
  for (const PackRecipe& pack : disc.packs) {
    PackImage image;
    if (!BuildPack(pack, image, error)) return false;
    if (!write(pack.path, image.bytes)) return false;
  }
  if (!write(disc.directoryName, BuildDirectory(disc.packs))) return false;
  for (const DiscRecipe::File& f : disc.files)
    if (!write(f.to, f.bytes)) return false;
  for (const DiscRecipe::Copy& c : disc.copies) {
    std::vector<u8> bytes;
    if (!ReadHostFile(c.from, bytes)) {
      if (error) *error = "cannot read \"" + c.from + "\"";
      return false;
    }
    if (!write(c.to, bytes)) return false;
  }
  // Last, the list of what the disc holds, which the drive checks reads by.
  std::string listError;
  if (!WriteDiscHashList(folder.string(), &listError)) {
    if (error) *error = listError;
    return false;
  }
  return true;
}

}  // namespace

bool WriteDisc(const DiscRecipe& disc, const std::string& root, std::string* error) {
  // The disc is written whole into a folder beside root and then put in its
  // place, so a failure leaves no half-made disc and any disc already there
  // stays as it was.
  std::filesystem::path target = std::filesystem::path(root).lexically_normal();
  if (!target.has_filename()) target = target.parent_path();
  std::error_code ec;
  const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";
  std::filesystem::create_directories(parent, ec);
  std::string pattern = (parent / ("." + target.filename().string() + ".writing-XXXXXX")).string();
  if (ec || !::mkdtemp(pattern.data())) {
    if (error) *error = "cannot make a folder beside \"" + root + "\" to write the disc in";
    return false;
  }
  const std::filesystem::path temp = pattern;
  const std::filesystem::path old = pattern + ".old";
  if (!WriteDiscFiles(disc, temp, root, error)) {
    std::filesystem::remove_all(temp, ec);
    return false;
  }
  const bool existed = std::filesystem::exists(target, ec);
  if (existed) std::filesystem::rename(target, old, ec);
  if (!ec) std::filesystem::rename(temp, target, ec);
  if (ec) {
    if (existed && std::filesystem::exists(old)) std::filesystem::rename(old, target, ec);
    std::filesystem::remove_all(temp, ec);
    if (error) *error = "cannot put the disc in place at \"" + root + "\"";
    return false;
  }
  std::filesystem::remove_all(old, ec);
  return true;
}

}  // namespace Tools

// coursevariant: writes the course's description (content/course.txt) with
// more of what a level holds at scale, for measuring the program on a
// busier course:
//
//   coursevariant content/course.txt build/course-90/course.txt --npcs=90 --particles=800 --collectibles=50
//
// - npcs: the NPC pool and the spawner's wave grow to this many NPCs (each
//   pooled NPC a copy of the course's first, each with a spawn point of its
//   own, a direction marker on the wall net ahead of the crate);
// - particles: the crate's explosion bursts this many sparks;
// - collectibles: this many floating collectibles, the course's five on
//   the path and the others beside it, out of the player's reach.
//
// The output is a description packwriter reads (tools/DiscDescription.h):
// its pack replaces the course disc's packs/crse.pak. A count below the
// course's own is refused, as is a course whose records are not found.
#include "tools/DescriptionEntries.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Entry = Tools::DescriptionEntry;
using Tools::BlobUid;

// The course's records this tool changes and copies.
constexpr unsigned long long kPoolGroup = 0x0000000A00000428ull;
constexpr unsigned long long kFirstNpc = 0x0000000A00000420ull;
constexpr unsigned long long kWaveRule = 0x0000000A00000438ull;
constexpr unsigned long long kSpawner = 0x0000000A00000440ull;
constexpr unsigned long long kSparks = 0x0000000A00000220ull;
constexpr unsigned long long kFirstCollectible = 0x0000000A00000051ull;
// The course's own counts.
constexpr int kCourseNpcs = 3, kCourseCollectibles = 5;
// Where the added records go: uids the course does not use.
constexpr unsigned long long kAddedNpcs = 0x0000000A00004000ull;
constexpr unsigned long long kAddedMarkers = 0x0000000A00004400ull;
constexpr unsigned long long kAddedCollectibles = 0x0000000A00004800ull;

std::string Number(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%g", v);
  return s;
}

bool Count(const char* arg, const char* name, int* value) {
  const std::string prefix = std::string("--") + name + "=";
  if (std::string(arg).rfind(prefix, 0) != 0) return false;
  *value = std::atoi(arg + prefix.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int npcs = kCourseNpcs, particles = 80, collectibles = kCourseCollectibles;
  bool usage = argc < 3;
  for (int i = 3; i < argc && !usage; ++i)
    usage = !Count(argv[i], "npcs", &npcs) && !Count(argv[i], "particles", &particles) &&
            !Count(argv[i], "collectibles", &collectibles);
  if (usage) {
    std::fprintf(stderr, "usage: %s <course.txt> <output> [--npcs=N] [--particles=N] [--collectibles=N]\n", argv[0]);
    return 2;
  }
  if (npcs < kCourseNpcs || npcs > 900 || particles < 1 || particles > 1024 || collectibles < kCourseCollectibles ||
      collectibles > 900) {
    std::fprintf(stderr,
                 "coursevariant: counts from the course's own up to 900 NPCs and collectibles, 1 to 1024 "
                 "particles (the effects' pool)\n");
    return 2;
  }
  std::vector<Entry> entries;
  std::string error;
  if (!Tools::ReadDescriptionEntries(argv[1], &entries, &error)) {
    std::fprintf(stderr, "coursevariant: %s\n", error.c_str());
    return 1;
  }
  Entry* group = Tools::FindBlob(entries, kPoolGroup);
  Entry* firstNpc = Tools::FindBlob(entries, kFirstNpc);
  Entry* wave = Tools::FindBlob(entries, kWaveRule);
  Entry* spawner = Tools::FindBlob(entries, kSpawner);
  Entry* sparks = Tools::FindBlob(entries, kSparks);
  Entry* firstCollectible = Tools::FindBlob(entries, kFirstCollectible);
  if (!group || !firstNpc || !wave || !spawner || !sparks || !firstCollectible) {
    std::fprintf(stderr, "coursevariant: \"%s\" lacks the course's NPC pool, spawner, sparks or collectibles\n",
                 argv[1]);
    return 1;
  }

  std::vector<Entry> added;
  // The pool and the wave: each added NPC at a marker of its own, in rows of
  // nine 0.6 m apart across the wall net, from z 16 on.
  for (int i = kCourseNpcs; i < npcs; ++i) {
    const int k = i - kCourseNpcs;
    const unsigned long long npc = kAddedNpcs + static_cast<unsigned>(k);
    const unsigned long long marker = kAddedMarkers + static_cast<unsigned>(k);
    added.push_back(Tools::CopyBlob(*firstNpc, npc));
    Entry m;
    m.uid = marker;
    m.text = "blob " + BlobUid(marker) + " Direction flags 1 record location[0]=" + Number(-2.4 + 0.6 * (k % 9)) +
             " location[1]=0 location[2]=" + Number(16.0 + 0.6 * (k / 9 % 10)) + " direction.yaw=3.1416";
    added.push_back(m);
    Tools::SetBlobField(*group, "items[" + std::to_string(i) + "]", BlobUid(npc));
    Tools::SetBlobField(*spawner, "SpawnPoints[" + std::to_string(i) + "].SpawnPoint", BlobUid(marker));
  }
  Tools::SetBlobField(*wave, "rule.NPCs[0].MaxActive", std::to_string(npcs));
  Tools::SetBlobField(*wave, "NPCsPerWave", std::to_string(npcs));
  Tools::SetBlobField(*sparks, "EmitRate.Min", std::to_string(particles));
  Tools::SetBlobField(*sparks, "EmitRate.Max", std::to_string(particles));
  // Collectibles beside the path, 2.2 m to either side (beyond the 1 m the
  // player takes them from), from z 3 to z 22; they tell no one.
  const int more = collectibles - kCourseCollectibles;
  for (int k = 0; k < more; ++k) {
    const unsigned long long uid = kAddedCollectibles + static_cast<unsigned>(k);
    Entry c;
    c.uid = uid;
    c.text = "blob " + BlobUid(uid) +
             " FloatingCollectible flags 1 record InventoryItem=0x0000000A00000050 CollectDistance=1 Position[0]=" +
             Number(k % 2 ? 2.2 : -2.2) + " Position[1]=0.5 Position[2]=" +
             Number(3.0 + 19.0 * k / (more > 1 ? more - 1 : 1));
    added.push_back(c);
  }

  std::ofstream out(argv[2]);
  out << "# Written by coursevariant from " << argv[1] << ": " << npcs << " NPCs, " << particles << " sparks, "
      << collectibles << " collectibles.\n";
  for (const Entry& e : entries) out << e.text << "\n";
  for (const Entry& e : added) out << e.text << "\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "coursevariant: cannot write \"%s\"\n", argv[2]);
    return 1;
  }
  return 0;
}

// streamvariant: writes the streaming disc, the sample disc with one
// exercise's part two in a part-two pack of its own, which the workout
// session streams in before that exercise and lets go after it:
//
//   streamvariant content/disc.txt content/stream-part-two.txt build/disc-stream
//
// The sample's second exercise, "Reach Up", names the part-two pack's domain
// (the part-two description's "domain" line) as its Part2Scene; its part two
// (the part-two object, its repetition counter, gesture, gesture piece,
// piece group and combo) and the trainer's tree its ExerciseStart names (its
// Input names none) leave the studio's pack for the part-two pack, its
// intro script being the part-two description's script. The pack goes
// during the exercise's wrap-up, while the trainer still runs that tree
// (the sample names no wrap-up tree); the player's tree, which every
// exercise shares, stays in the studio's pack.
// The part-two description (a pack of its own, its header first) adds the
// objects that script sets going. Everything else is the sample disc's, so
// the disc plays the sample workout. A description whose records are not
// found is refused.
#include "tools/DescriptionEntries.h"
#include "tools/DiscDescription.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Tools::BlobUid;
using Tools::DescriptionEntry;

// The exercise whose part two moves, and the records that move with it.
constexpr unsigned long long kExercise = 0x0000000200000021ull;
constexpr unsigned long long kPart2 = 0x0000000700000021ull;
constexpr unsigned long long kMoved[] = {
    kPart2,
    0x0000000700000031ull,  // the repetition counter
    0x0000000700000041ull,  // the quick gesture
    0x0000000700000051ull,  // the gesture piece
    0x0000000700000061ull,  // the gesture piece group
    0x0000000700000071ull,  // the combo
    0x00000007000000A1ull,  // the trainer's tree
};
// The part-two description's intro script.
constexpr unsigned long long kIntroScript = 0x0000000B00000010ull;

// The domain the description's first "domain" line names, "" without one.
std::string DomainOf(const std::vector<DescriptionEntry>& entries) {
  for (const DescriptionEntry& e : entries) {
    std::istringstream words(e.text);
    std::string command, name;
    if (words >> command >> name && command == "domain") return name;
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <disc.txt> <part-two description> <disc folder>\n", argv[0]);
    return 2;
  }
  std::vector<DescriptionEntry> disc, partTwo;
  std::string error;
  if (!Tools::ReadDescriptionEntries(argv[1], &disc, &error) ||
      !Tools::ReadDescriptionEntries(argv[2], &partTwo, &error)) {
    std::fprintf(stderr, "streamvariant: %s\n", error.c_str());
    return 1;
  }
  const std::string domain = DomainOf(partTwo);
  DescriptionEntry* exercise = Tools::FindBlob(disc, kExercise);
  bool found = exercise && !domain.empty() && Tools::FindBlob(partTwo, kIntroScript);
  for (unsigned long long uid : kMoved) found = found && Tools::FindBlob(disc, uid);
  if (!found) {
    std::fprintf(stderr, "streamvariant: \"%s\" lacks the exercise %s or its part two, or \"%s\" its domain or %s\n",
                 argv[1], BlobUid(kExercise).c_str(), argv[2], BlobUid(kIntroScript).c_str());
    return 1;
  }
  Tools::SetBlobField(*exercise, "Part2Scene", domain);
  DescriptionEntry& part2 = *Tools::FindBlob(disc, kPart2);
  Tools::SetBlobField(part2, "ExerciseStart.IntroScript", BlobUid(kIntroScript));

  std::string text, moved;
  for (const DescriptionEntry& e : disc) {
    bool moves = false;
    for (unsigned long long uid : kMoved) moves = moves || e.uid == uid;
    (moves ? moved : text) += e.text + "\n";
  }
  for (const DescriptionEntry& e : partTwo) text += e.text + "\n";
  text += moved;

  // Names in the sample's description (includes, copies) are its folder's.
  Tools::DiscRecipe recipe;
  if (!Tools::ParseDiscDescription(text, argv[1], recipe, &error) || !Tools::WriteDisc(recipe, argv[3], &error)) {
    std::fprintf(stderr, "streamvariant: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// motionwriter: turns a movement script into a motion recording.
//
//   motionwriter swing.motion swing.rec [swing.rec.packed]
//
// A script of "-" reads standard input; a third path also writes the
// recording in its packed form (Platform/WPAD/MotionRecording.h).
//
// The script's commands are described in tools/MotionScript.h.
#include "tools/MotionScript.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s <script|-> <recording> [<packed recording>]\n", argv[0]);
    return 2;
  }
  std::string script;
  std::FILE* in = std::string(argv[1]) == "-" ? stdin : std::fopen(argv[1], "rb");
  if (!in) {
    std::fprintf(stderr, "motionwriter: cannot read \"%s\"\n", argv[1]);
    return 1;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) script.append(buf, n);
  if (in != stdin) std::fclose(in);

  Tools::MotionGenerator generator;
  std::string error;
  if (!Tools::RunMotionScript(script, &generator, &error)) {
    std::fprintf(stderr, "motionwriter: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  Tools::MotionWriter& writer = generator.Finish();
  writer.AddComment(std::string("written by motionwriter from ") + argv[1]);
  if (!writer.WriteFile(argv[2], &error, argc == 4 ? argv[3] : nullptr)) {
    std::fprintf(stderr, "motionwriter: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

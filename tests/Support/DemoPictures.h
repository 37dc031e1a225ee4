// Keeps a demo's pictures as images when DEMO_FRAME_DIR is set: RGB
// pictures of 640 x 480 written as NAME/frame-NN.png under that folder, so
// a person can look at what a demo drew. Nothing without the variable.
//
//   TestSupport::KeepDemoPictures("drive-links", run.pictures);
#pragma once

#include "tests/Support/PlainPng.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace TestSupport {

inline void KeepDemoPictures(const char* name, const std::vector<std::vector<u8>>& pictures) {
  const char* keep = std::getenv("DEMO_FRAME_DIR");
  if (!keep || !*keep) return;
  const std::string folder = std::string(keep) + "/" + name;
  ::mkdir(keep, 0755);
  ::mkdir(folder.c_str(), 0755);
  for (size_t i = 0; i < pictures.size(); ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "/frame-%02zu.png", i + 1);
    const std::vector<u8> png = PlainPng(pictures[i].data(), 640, 480);
    std::ofstream(folder + file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
}

}  // namespace TestSupport

// Shown video frames written as images.
//
// With the "frame-dir" setting, every "frame-every"-th video frame is written
// to that folder as frame-NNNNNN.png, NNNNNN being the frame's number (the
// retrace count, from 1) up to the "frames" limit: what the television shows
// at that retrace, the external frame buffer the video interface scans out,
// or black while the screen is blacked out or no buffer is shown. The
// graphics pipe rasterises only the frames that are written and the one
// before each (with "frame-every" above 1, the others are only checked; the
// end of the run reports how many it drew; a written frame that shows a
// buffer copied out while the pipe did not draw is reported, and every frame
// is drawn from then on). The first frame that cannot be written is
// reported, later ones are counted, and a run that ends with the power-off
// call then ends with status kExitFramesLost.
//
// The video interface hands each frame over at its retrace; threads of the
// writer's own (one per core the process may use but one, at most four)
// convert and encode the frames side by side, each keeping its encoder from
// frame to frame, and write the files in the frames' order. A frame that shows the same bytes as
// the frame handed over before it is neither converted nor encoded: its file
// is written with that frame's file's bytes. The writer takes nothing from the
// system's heaps, so writing never changes what the program does. When the
// writer falls 16 frames behind, the retrace waits for it.
//
//   Platform::FrameDump::Start();     // at start-up (OSInit): options, folder, the pipe on
//   ...                               // VIWaitForRetrace calls OnRetrace
//   Platform::FrameDump::Finish();    // every handed-over frame is written (also run by Platform::Stop)
#pragma once

#include "Platform/Types.h"

#include <cstddef>

struct GXRenderModeObj;

namespace Platform::FrameDump {

// Reads the settings. With a folder: makes it when missing, checks that a
// file can be written in it, starts the writer and turns the graphics pipe's
// rasteriser on. A folder that cannot be made or written, a "frame-every"
// below 1 or a program built without the image encoder stop the program with
// a report (status 7) before any frame.
void Start();
bool Active();

// The end of a video frame: `xfb` is the external frame buffer shown (null
// while the screen is black), `mode` the video mode (null before one is set:
// a 640 x 480 frame).
void OnRetrace(u32 retraceCount, const void* xfb, const GXRenderModeObj* mode);

// Waits until every frame handed over is written, then ends the writer.
void Finish();

// The number of writing threads from the next Start: 0 for the default
// (one per core the process may use but one, at least one and at most
// four), else 1 to 4 (benchmarks); and the number writing now.
void SetWriters(int writers);
int WriterThreads();

// Frames written and frames that could not be written since Start.
u32 WrittenFrames();
u32 FailedFrames();

// The encoder of the image files (the PNG writer registers itself when it is
// linked in): `rgb` is width x height x 3 bytes; on success *out holds the
// file's bytes from the host's heap (std::free them).
using ImageEncoder = bool (*)(const u8* rgb, u32 width, u32 height, u8** out, size_t* size, char* error,
                              size_t errorSize);
void SetImageEncoder(ImageEncoder encoder);

}  // namespace Platform::FrameDump

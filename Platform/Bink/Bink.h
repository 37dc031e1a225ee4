// Video kit: movie files on the disc, decoded frame by frame into a texture
// that the texture routines draw as one screen quad.
//
//   HBINK bink = BinkOpen("FMV/intro.BIK", BINKNOFRAMEBUFFERS);
//   BINKTEXTURESET set;
//   BinkGetFrameBuffersInfo(bink, &set.bink_buffers);
//   if (Create_Bink_textures(&set)) BinkRegisterFrameBuffers(bink, &set.bink_buffers);
//   // each video frame:
//   Wait_for_Bink_textures(&set);
//   BinkDoFrame(bink);                       // frame FrameNum into the texture
//   Draw_Bink_textures(&set, bink->Width, bink->Height, 0, 0, 1, 1, 1);
//   if (!BinkWait(bink)) BinkNextFrame(bink);   // its time has come
//   ...
//   Free_Bink_textures(&set);
//   BinkClose(bink);
//
// The stand-in's movies are files of our own (Platform/Bink/BinkFormat.h):
// raw frames without sound. Every frame is a key frame. Time runs on the
// console's time base, so a fixed-step clock gives reproducible playback.
// The host side (tests) is Platform/Bink/BinkHost.h.
#pragma once

#include "Platform/GX/GX.h"
#include "Platform/Types.h"

// Open flags. The stand-in keeps them; none changes what it does.
#define BINKSNDTRACK 0x00004000
#define BINKNOFRAMEBUFFERS 0x00000400
#define BINKALPHA 0x00100000
#define BINKPRELOADALL 0x00002000
#define BINKFROMMEMORY 0x04000000

// Key-frame search directions of BinkGetKeyFrame.
#define BINKGETKEYPREVIOUS 0
#define BINKGETKEYNEXT 1

// Longest file name BinkOpen takes (without the terminator).
#define BINK_MAX_NAME 255

// Where the movie decodes: the caller gives the memory of the frame as a
// texture of the stated size and format.
struct BINKFRAMEBUFFERS {
  u32 Width;
  u32 Height;
  u32 Format;       // GXTexFmt of the decoded frame (GX_TF_RGBA8)
  u32 BufferBytes;  // bytes of one decoded frame in that format
  void* Buffer;     // set by the caller before BinkRegisterFrameBuffers
};

// An open movie. FrameNum counts from 1.
struct BINK {
  u32 Width;
  u32 Height;
  u32 Frames;
  u32 FrameNum;
  u32 FrameRate;
  u32 FrameRateDiv;
  u32 Paused;
  u32 NumTracks;      // sound tracks the file holds
  u32 trackIDs[16];   // their ids
  u32 OpenFlags;
};
typedef BINK* HBINK;

// The audio library's sound output, given to the kit for the movies opened
// from now on (it makes no sound in the stand-in).
typedef s32 (*BINKSNDSYSOPEN)(u32 param);

// Memory for the kit's own use.
typedef void* (*BINKMEMALLOC)(u32 bytes);
typedef void (*BINKMEMFREE)(void* block);

// The frame's textures: the decoded frame and its texture object.
struct BINKTEXTURESET {
  BINKFRAMEBUFFERS bink_buffers;
  GXTexObj tex;
  BINKMEMFREE freeFn;  // how the frame's memory goes back (set by Create)
};

extern "C" {

// Memory for the movies opened from now on (and their textures); null
// functions go back to the program's own allocator.
void BinkSetMemory(BINKMEMALLOC alloc, BINKMEMFREE free);

// The sound system the movies play their tracks through, and the output
// that opens it for the console's audio library.
s32 BinkSetSoundSystem(BINKSNDSYSOPEN open, u32 param);
s32 BinkOpenAX(u32 param);
// The tracks the next open asks for (with BINKSNDTRACK among its flags).
void BinkSetSoundTrack(u32 count, const u32* trackIDs);
// A track's volume, 0 to 32768 (and above: louder).
void BinkSetVolume(HBINK bink, u32 trackID, s32 volume);

// Opens a movie file of the disc. Null (BinkGetError says why) when the name
// is unsafe or too long, the file is missing or not a movie of this kit.
HBINK BinkOpen(const char* name, u32 flags);
void BinkClose(HBINK bink);
const char* BinkGetError(void);

void BinkGetFrameBuffersInfo(HBINK bink, BINKFRAMEBUFFERS* buffers);
void BinkRegisterFrameBuffers(HBINK bink, const BINKFRAMEBUFFERS* buffers);

// Decodes frame FrameNum into the registered frame buffer. 0 on success.
s32 BinkDoFrame(HBINK bink);
// The next frame (after the last: the first); a paused movie stays on its frame.
void BinkNextFrame(HBINK bink);
// 1 while the current frame's time has not come (always while paused), 0 once it has.
s32 BinkWait(HBINK bink);
// 1 when playback is more than a frame behind its time: the caller skips
// this frame, and the lateness is forgiven (the next answer is 0 unless
// playback falls behind again).
s32 BinkShouldSkip(HBINK bink);
// Pauses (non-zero) or resumes; answers the paused state.
s32 BinkPause(HBINK bink, s32 pause);
// Goes to a frame (kept within 1 to Frames); time restarts from now.
void BinkGoto(HBINK bink, u32 frame, s32 flags);
// The key frame at or before (BINKGETKEYPREVIOUS) or at or after
// (BINKGETKEYNEXT) a frame, within 1 to Frames.
u32 BinkGetKeyFrame(HBINK bink, u32 frame, s32 flags);

// Texture routines. Create takes the memory for the frame that
// BinkGetFrameBuffersInfo described and sets the texture object over it.
BOOL Create_Bink_textures(BINKTEXTURESET* set);
void Free_Bink_textures(BINKTEXTURESET* set);
// Waits until the pipe no longer reads the frame's textures.
void Wait_for_Bink_textures(BINKTEXTURESET* set);
// Draws the frame as one quad with its top left at (x, y), width x height
// pixels scaled by scaleX and scaleY, with the given opacity. Positions are
// pixels of the pipe's viewport: the routine sets an orthographic
// projection over the viewport and an identity position matrix.
void Draw_Bink_textures(BINKTEXTURESET* set, u32 width, u32 height, f32 x, f32 y, f32 scaleX, f32 scaleY,
                        f32 alpha);

}  // extern "C"

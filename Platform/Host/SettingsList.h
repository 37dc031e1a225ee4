// Every platform setting, defined in one place.
//
//   PLATFORM_SETTING(id, "name", Kind, "default", "range", "help")
//
// A setting is read, highest first, from a value set by a test
// (Platform::Settings::Set), the command line ("--name=value"), the
// environment ("PLATFORM_NAME", upper case, '-' as '_'), and the default.
//
// Kinds and what their values must be (checked at start; a value outside
// them ends the program with status 7):
//   Int      decimal, hex with 0x, or with a K/M/G suffix, within the range:
//            "lo..hi" or a list of the allowed values "a,b,c"
//   Bool     0 or 1
//   Date     "YYYY-MM-DD hh:mm:ss" (seconds optional), a real calendar date
//   IntList  comma-separated Ints, each within the range
//   Folder   an existing host folder
//   Storage  a host folder the program writes: made when missing, and a file
//            must be writable in it
//   OptionalStorage  the same, or empty for none
//   File     an existing host file, or empty for none
//
// Keep one block per platform area, so areas grow without touching each other.

// -- Memory arenas ----------------------------------------------------------
PLATFORM_SETTING(Mem1Size, "mem1-size", Int, "64M", "64K..192M", "bytes of the MEM1 arena")
PLATFORM_SETTING(Mem2Size, "mem2-size", Int, "512M", "64K..768M", "bytes of the MEM2 arena")

// -- OS: clock, run length, report output -----------------------------------
PLATFORM_SETTING(FixedClock, "fixed-clock", Bool, "0", "", "time advances exactly 1/60 s per video frame and frames run as fast as the host allows, so runs are reproducible; without it frames keep the video rate in host time")
PLATFORM_SETTING(ClockStart, "clock-start", Date, "2026-01-05 09:00:00", "", "console date and time at start with the fixed clock (YYYY-MM-DD hh:mm:ss)")
PLATFORM_SETTING(Frames, "frames", Int, "0", "0..2147483647", "press the power button after this many video frames (0: never)")
PLATFORM_SETTING(Progress, "progress", Int, "0", "0..2147483647", "report one progress line every this many frames (0: none)")

// -- Disc -------------------------------------------------------------------
PLATFORM_SETTING(DiscRoot, "disc-root", Folder, ".", "", "host folder that is the game disc; every disc name resolves under it")

// -- Internal storage -------------------------------------------------------
PLATFORM_SETTING(NandRoot, "nand-root", Storage, "nand", "", "host folder that is the console's internal storage")
PLATFORM_SETTING(NandTitleId, "nand-title-id", Int, "0x00000001", "0..0xFFFFFFFF", "title id naming the home directory /title/00010000/<id in hex>/data")
PLATFORM_SETTING(NandBlocks, "nand-blocks", Int, "2048", "0..1000000", "16 KB blocks of the storage; the free-space check counts the files in the folder against it")
PLATFORM_SETTING(NandFiles, "nand-files", Int, "1000", "0..1000000", "files and folders the storage can hold (free-space check)")
PLATFORM_SETTING(NandHomeBlocks, "nand-home-blocks", Int, "256", "0..1000000", "16 KB blocks the title's home directory may use (free-space check)")
PLATFORM_SETTING(NandHomeFiles, "nand-home-files", Int, "32", "0..1000000", "files and folders the title's home directory may hold (free-space check)")

// -- System settings --------------------------------------------------------
PLATFORM_SETTING(Language, "language", Int, "1", "0..9", "console language: 0 Japanese, 1 English, 2 German, 3 French, 4 Spanish, 5 Italian, 6 Dutch, 7 Simplified Chinese, 8 Traditional Chinese, 9 Korean")
PLATFORM_SETTING(AspectRatio, "aspect-ratio", Int, "0", "0,1", "0 for 4:3, 1 for 16:9")
PLATFORM_SETTING(Progressive, "progressive", Bool, "0", "", "progressive scan set in the console settings")
PLATFORM_SETTING(SoundMode, "sound-mode", Int, "1", "0..2", "0 mono, 1 stereo, 2 surround")
PLATFORM_SETTING(MessageRestriction, "message-restriction", Bool, "0", "", "parental controls restrict messages")
PLATFORM_SETTING(ScBusyPolls, "sc-busy-polls", Int, "0", "0..1000000", "the system settings answer busy this many times at start")

// -- Controllers ------------------------------------------------------------
PLATFORM_SETTING(Motion, "motion", File, "", "", "motion recording played on the controllers, as text or packed (empty: no controller connects); the run ends when it ends")

// -- Graphics and video -----------------------------------------------------
PLATFORM_SETTING(TvFormat, "tv-format", Int, "0", "0,1,2,5", "video format: 0 NTSC, 1 PAL (50 frames a second), 2 MPAL, 5 EURGB60")
PLATFORM_SETTING(DtvCable, "dtv-cable", Bool, "0", "", "a component (progressive-capable) cable is connected")
PLATFORM_SETTING(FontEncode, "font-encode", Int, "0", "0,1,3", "encoding of the console's built-in font: 0 ANSI, 1 Shift-JIS, 3 UTF-8")
PLATFORM_SETTING(FrameDir, "frame-dir", OptionalStorage, "", "", "folder the shown video frames are written to as PNG images frame-000001.png, ... (empty: no images, and nothing is rasterised)")
PLATFORM_SETTING(FrameEvery, "frame-every", Int, "1", "1..2147483647", "with frame-dir: write every this many video frames")

// -- HOME menu, messages and friends ----------------------------------------
PLATFORM_SETTING(HomeMenuChoice, "home-menu-choice", Int, "0", "0..2", "what the HOME menu answers: 0 back to the game, 1 the console's menu, 2 reset")
PLATFORM_SETTING(HomeMenuFrames, "home-menu-frames", Int, "60", "0..1000000", "video frames the HOME menu stays open before it answers")
PLATFORM_SETTING(Nwc24UserId, "nwc24-user-id", Int, "1", "1..9999999999999999", "this console's friend id for console messages")
PLATFORM_SETTING(Nwc24Mailbox, "nwc24-mailbox", Storage, "nwc24-mailbox", "", "host folder of the console mailboxes, shared by programs that message each other")
PLATFORM_SETTING(Nwc24Friends, "nwc24-friends", File, "", "", "roster file of this console's friends (empty: no friends)")
PLATFORM_SETTING(Nwc24OpenScript, "nwc24-open-script", IntList, "", "-1000..0", "results of the first message-library opens (\"-22,-22,0\": busy twice, then open)")

// -- Flash kit ---------------------------------------------------------------
PLATFORM_SETTING(MovieCalls, "movie-calls", File, "", "", "movie-call script: the commands and external-interface calls the Flash movies make, per movie file and play (Platform/GFx/GFxHost.h; empty: none)")

// -- Reports to the development host ------------------------------------------
PLATFORM_SETTING(DiagDir, "diag-dir", Folder, ".", "", "host folder diagnostic reports are written to (the Flash heap's out-of-memory dumps)")

// -- Audio kit ---------------------------------------------------------------

// -- Video kit ---------------------------------------------------------------

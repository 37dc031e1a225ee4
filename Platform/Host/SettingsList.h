// Every platform setting, defined in one place.
//
//   PLATFORM_SETTING(id, "name", Kind, "default", "help")
//
// A setting is read, highest first, from a value set by a test
// (Platform::Settings::Set), the command line ("--name=value"), the
// environment ("PLATFORM_NAME", upper case, '-' as '_'), and the default.
// Kind is Int (decimal, hex with 0x, or with a K/M/G suffix), Bool
// (1/0, true/false, yes/no, on/off) or String.
//
// Keep one block per platform area, so areas grow without touching each other.

// -- Memory arenas ----------------------------------------------------------
PLATFORM_SETTING(Mem1Size, "mem1-size", Int, "64M", "bytes of the MEM1 arena (at most 192M)")
PLATFORM_SETTING(Mem2Size, "mem2-size", Int, "512M", "bytes of the MEM2 arena (at most 768M)")

// -- OS: clock, run length, report output -----------------------------------

// -- Disc -------------------------------------------------------------------
PLATFORM_SETTING(DiscRoot, "disc-root", String, ".", "host folder that is the game disc; every disc name resolves under it")

// -- Internal storage -------------------------------------------------------
PLATFORM_SETTING(NandRoot, "nand-root", String, "nand", "host folder that is the console's internal storage (made when missing)")
PLATFORM_SETTING(NandTitleId, "nand-title-id", Int, "0x00000001", "title id naming the home directory /title/00010000/<id in hex>/data")
PLATFORM_SETTING(NandBlocks, "nand-blocks", Int, "2048", "16 KB blocks of the storage; the free-space check counts the files in the folder against it")
PLATFORM_SETTING(NandFiles, "nand-files", Int, "1000", "files and folders the storage can hold (free-space check)")
PLATFORM_SETTING(NandHomeBlocks, "nand-home-blocks", Int, "256", "16 KB blocks the title's home directory may use (free-space check)")
PLATFORM_SETTING(NandHomeFiles, "nand-home-files", Int, "32", "files and folders the title's home directory may hold (free-space check)")

// -- System settings --------------------------------------------------------

// -- Controllers ------------------------------------------------------------

// -- Graphics and video -----------------------------------------------------

// -- HOME menu, messages and friends ----------------------------------------

// -- Flash kit ---------------------------------------------------------------

// -- Audio kit ---------------------------------------------------------------

// -- Video kit ---------------------------------------------------------------

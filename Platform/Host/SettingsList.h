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

// -- Internal storage -------------------------------------------------------

// -- System settings --------------------------------------------------------

// -- Controllers ------------------------------------------------------------
PLATFORM_SETTING(Motion, "motion", String, "", "motion recording played on the controllers (empty: no controller connects); the run ends when it ends")

// -- Graphics and video -----------------------------------------------------

// -- HOME menu, messages and friends ----------------------------------------

// -- Flash kit ---------------------------------------------------------------

// -- Audio kit ---------------------------------------------------------------

// -- Video kit ---------------------------------------------------------------

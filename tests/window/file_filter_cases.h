// Which file each entry of the File dialog lists: one table for the window
// logic's patterns and for the Qt view's filters made from them.
#pragma once

namespace kakikomi::window::testing {

struct FileFilterCase {
  int entry;
  const char* name;
  bool listed;
};

inline constexpr FileFilterCase kFileFilterCases[] = {
    // *.mot, first and preselected.
    {0, "blink.mot", true},
    {0, "RAMWR52.MOT", true},
    {0, "blink.s19", false},
    {0, "blink.hex", false},
    // The other names S-records are kept under; not *.s, which names
    // assembler sources such as crt0.s.
    {1, "blink.s19", true},
    {1, "blink.s28", true},
    {1, "blink.s37", true},
    {1, "blink.srec", true},
    {1, "blink.sx", true},
    {1, "crt0.s", false},
    {1, "blink.hex", false},
    {1, "blink.elf", false},
    // Intel HEX, ELF and COFF each their own.
    {2, "blink.hex", true},
    {2, "blink.ihx", true},
    {2, "blink.mot", false},
    {3, "blink.elf", true},
    {3, "blink.hex", false},
    {4, "blink.coff", true},
    {4, "a.out", true},
    {4, "blink.x", true},
    {4, "blink.elf", false},
    // A raw binary needs a base address, which only the command line takes:
    // no entry lists it but "全て".
    {0, "blink.bin", false},
    {1, "blink.bin", false},
    {2, "blink.bin", false},
    {3, "blink.bin", false},
    {4, "blink.bin", false},
    {5, "blink.bin", true},
    {5, "blink.mot", true},
    {5, "crt0.s", true},
    {5, "blink", true},
    {5, "a.out.srec", true},
};

}  // namespace kakikomi::window::testing

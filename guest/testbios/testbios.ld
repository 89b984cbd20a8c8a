/* The test BIOS: reset code at the reset vector in KSEG1 (the CPU fetches
   uncached ROM there before any cache setup), then the RAM kernel's image. The image tool pads this to
   the payload offset and glues the payload EXE behind it, so nothing here
   may grow past 0x40000 bytes; the assertion turns that into a link error. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  . = 0xBFC00000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) *(.rodata .rodata.*) }
  ASSERT(. <= 0xBFC00F80, "test BIOS ROM code overlaps the shell at 0xBFC00F80")
  /* Fixed homes for what testbios.toml names: the shell entry, and the RAM
     kernel (linked at its RAM home, stored at ROM 0xBFC01000). */
  .shell 0xBFC00F80 : { KEEP(*(.shell)) }
  __kernel_rom = 0xBFC01000;
  .kernel 0x80000500 : AT(__kernel_rom) { __kernel_start = .; KEEP(*(.kernel)) __kernel_end = .; }
  . = __kernel_rom + SIZEOF(.kernel);
  ASSERT(. <= 0xBFC40000, "test BIOS reset code overlaps the payload at ROM offset 0x40000")
  /* Addresses testbios.toml names. */
  ASSERT(shell_entry == 0xBFC00F80, "shell_entry moved: update runtime_exports in testbios.toml")
  ASSERT(k_deliver_event_ret == 0x800007A0, "k_deliver_event_ret moved: update runtime_exports in testbios.toml")
  ASSERT(__kernel_end == 0x80000F4C, "kernel blob moved: update the copy region in testbios.toml")
  ASSERT(k_table_a0 == 0x800007C8 && k_table_b0 == 0x80000AC8 && k_table_c0 == 0x80000C48, "call tables moved: update bios_vectors in testbios.toml")
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.data*) *(.bss*) *(.sdata*) *(.sbss*) }
}

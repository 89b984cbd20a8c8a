/* The test BIOS: reset code at the reset vector in KSEG1 (the CPU fetches
   uncached ROM there before any cache setup). The image tool pads this to
   the payload offset and glues the payload EXE behind it, so nothing here
   may grow past 0x40000 bytes; the assertion turns that into a link error. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  . = 0xBFC00000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) *(.rodata .rodata.*) }
  ASSERT(. <= 0xBFC40000, "test BIOS reset code overlaps the payload at ROM offset 0x40000")
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.data*) *(.bss*) *(.sdata*) *(.sbss*) }
}

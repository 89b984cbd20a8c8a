/* Loaded at run time above the overlay floor, as an overlay would be: the
   mod hooks program. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  . = 0x80110000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.data*) *(.bss*) }
}

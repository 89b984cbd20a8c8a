/* An overlay as a game would load it at run time: above the overlay floor, so
   RAM dispatch interprets it until a shard for it exists. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  . = 0x80110000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.data*) *(.bss*) }
}

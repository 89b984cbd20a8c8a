/* The synthetic test ROM: one 512 KiB image at the reset vector. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  . = 0xBFC00000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.data*) *(.bss*) }
}

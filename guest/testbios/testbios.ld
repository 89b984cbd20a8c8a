/* The test BIOS: reset code at the reset vector in KSEG1 (the CPU fetches
   uncached ROM there before any cache setup), then the RAM kernel's image.
   The image tool pads this to the payload offset and glues the payload EXE behind it, so
   nothing here may grow past 0x40000 bytes; the assertions turn that into a
   link error.

   RAM: the kernel image is copied to 0x80000200 (the A0 table first, the
   counters at 0x500, the B0 and C0 tables, then the kernel's code), its
   variables follow it (cleared at reset, never in the image; the B(5Bh)
   patch area and the exception stack first, see k_patch.c), the games'
   patch area at 0xDF80 and the control blocks from 0xE000 stay free. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  . = 0xBFC00000;
  .text : {
    KEEP(*(.text.start))
    *reset.S.o(.text)
    *disc_boot.c.o(.text .text.* .rodata .rodata.*)
  }
  ASSERT(. <= 0xBFC00F80, "test BIOS ROM code overlaps the shell at 0xBFC00F80")
  /* Fixed homes for what testbios.toml names: the shell entry and the RAM
     kernel (linked at its RAM home, stored at ROM 0xBFC04000). */
  .shell 0xBFC00F80 : { KEEP(*(.shell)) }
  __kernel_rom = 0xBFC04000;
  .kernel 0x80000200 : AT(__kernel_rom) {
    __kernel_start = .;
    KEEP(*(.ktables))
    *(.kernel)
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __kernel_code_end = .;
    /* The image's RAM window ends at a fixed address, so the copy region
       testbios.toml names stays put while the code grows within it. */
    . = 0x8000A000 - 0x80000200;   /* offsets within the section */
    __kernel_end = .;
  }
  . = __kernel_rom + SIZEOF(.kernel);
  ASSERT(. <= 0xBFC40000, "test BIOS reset code overlaps the payload at ROM offset 0x40000")
  .kbss __kernel_end (NOLOAD) : {
    __kbss_start = .;
    KEEP(*(.bss.kpatch_b5b))
    KEEP(*(.bss.kexception_stack))
    *(.bss .bss.* .sbss .sbss.* COMMON)
    . = ALIGN(4);
    __kbss_end = .;
  }
  ASSERT(__kernel_code_end <= 0x8000A000, "kernel code overflows its RAM window: grow it and the copy region in testbios.toml")
  ASSERT(__kbss_end <= 0x8000DF80, "kernel variables overlap the patch area at 0xDF80")
  .data : { *(.data .data.* .sdata .sdata.*) }
  ASSERT(SIZEOF(.data) == 0, "kernel code may not keep initialised variables: set them up at reset")
  /* Addresses testbios.toml names. */
  ASSERT(shell_entry == 0xBFC00F80, "shell_entry moved: update runtime_exports in testbios.toml")
  /* Programs write a word at B(5Bh) + 1988h: it must land in the exception
     stack (k_patch.c). */
  ASSERT(k_exception_stack == k_b5b_area + 0x9E0, "the exception stack must follow the B(5Bh) area")
  ASSERT(k_boot_entries == 0x80000508, "the boot code calls the kernel through the words at 0x508")
  ASSERT(k_deliver_call_ret == 0x80000738, "k_deliver_call_ret moved: update runtime_exports in testbios.toml")
  ASSERT(k_table_a0 == 0x80000200 && k_table_b0 == 0x80000520 && k_table_c0 == 0x800006A0, "call tables moved: update bios_vectors in testbios.toml")
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}

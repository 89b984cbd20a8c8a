# Game code at the sites its game.toml (guest/sitehooks/game.toml) names for
# hooks: a draw-distance clamp, the six sites of a 2D background streamer,
# a sprite-submission function and widescreen signed-x-bound sites; and the
# initial store of a game option its game_options.toml names. It sets up a 320-pixel-wide display, lets
# three frames pass (the widescreen engine widens from the game's entry),
# tags its sprite packet, runs the sites once, writes "PASS" and then waits.
# Results at 0x801FE000, as the sites left them:
#   +0  the clamped read (addu v0, t0, zero with t0 = 500)
#   +4  the column count (21)       +8  the start column (10 AND 63)
#   +12 the start x (100)           +16 the left stream x (100)
#   +20 the right stream x (100)    +24 the cap test (700 < 500)
#   +28 t0 after the clamp site     +32 the read at a clamp site whose
#                                       configured word is not the program's
#   +36 a cull-bias site's result (100 pushed out by the culling margin)
#   +40 a signed-x-bound LUI (320 << 16)   +44 an ADDIU of -160
#   +48 an ORI of 160                      +52 an ORI of 160 at a site
#                                              configured for another word
#   +56 a game option's byte as its initial store left it (the game's
#       default 3; the saved value where the translated store asks for it)
# The sites sit at fixed addresses (.org) that the game.toml names.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $sp, 0x801F
    ori   $sp, $sp, 0xFFF0
    lui   $s0, 0x801F
    ori   $s0, $s0, 0xE000
    lui   $t0, 0x1F80
    sw    $zero, 0x1814($t0)       # GP1 reset
    lui   $t1, 0x0800
    ori   $t1, $t1, 1
    sw    $t1, 0x1814($t0)         # 320 x 240, NTSC, 15-bit
    lui   $t1, 0x06C6
    ori   $t1, $t1, 0x0260
    sw    $t1, 0x1814($t0)         # horizontal range 0x260..0xC60
    lui   $t1, 0x0704
    ori   $t1, $t1, 0x0010
    sw    $t1, 0x1814($t0)         # vertical range 16..256
    lui   $t1, 0x0500
    sw    $t1, 0x1814($t0)         # display start 0,0
    lui   $t1, 0x0300
    sw    $t1, 0x1814($t0)         # display on
    jal   wait_vblanks
    addiu $a0, $zero, 3
    lui   $a0, 0x801F
    jal   sprite_func
    ori   $a0, $a0, 0xD100         # a sprite packet's address (the tag keys it)
    jal   sites
    nop
    jal   cull_func
    nop
    jal   bound_func
    nop
    jal   option_func
    nop
    lui   $t0, 0x8020
    lui   $t1, 0x5353
    ori   $t1, $t1, 0x4150
    sw    $t1, -0x1000($t0)        # "PASS" at 0x801FF000
1:  jal   wait_vblanks
    addiu $a0, $zero, 1
    b     1b
    nop

# Waits for a0 VBlanks counted by the test BIOS's handler (0x80000500).
wait_vblanks:
    lui   $t0, 0x1F80
    addiu $t1, $zero, 1
    sw    $t1, 0x1074($t0)         # I_MASK: VBlank
    addiu $t1, $zero, 0x401
    mtc0  $t1, $12                 # IM2 + IEc
    lui   $t2, 0x8000
    lw    $t3, 0x500($t2)
2:  lw    $t4, 0x500($t2)
    nop
    subu  $t4, $t4, $t3
    sltu  $t4, $t4, $a0
    bne   $t4, $zero, 2b
    nop
    mtc0  $zero, $12
    jr    $ra
    nop

    .org 0x100
sites:
    addiu $t0, $zero, 500
    addiu $t4, $zero, 10
    addiu $t6, $zero, 100
    addiu $t8, $zero, 700
    addu  $v0, $t0, $zero          # 0x80010110: draw-distance clamp of t0
    sw    $v0, 0($s0)
    addiu $t2, $zero, 21           # 0x80010118: column count
    sw    $t2, 4($s0)
    andi  $t3, $t4, 63             # 0x80010120: start column
    sw    $t3, 8($s0)
    addiu $t5, $t6, 0              # 0x80010128: start x
    sw    $t5, 12($s0)
    addiu $t5, $t6, 0              # 0x80010130: left stream x
    sw    $t5, 16($s0)
    addiu $t5, $t6, 0              # 0x80010138: right stream x
    sw    $t5, 20($s0)
    slti  $t7, $t8, 500            # 0x80010140: packet cap
    sw    $t7, 24($s0)
    addu  $v1, $t0, $zero          # 0x80010148: a clamp site configured for another word
    sw    $v1, 32($s0)
    sw    $t0, 28($s0)
    jr    $ra
    nop

    .org 0x200
sprite_func:                       # 0x80010200: tags the packet at a0
    nop
    jr    $ra
    nop

    .org 0x280
cull_func:                         # 0x80010280: a cull-bias site, which the
    addiu $v0, $zero, 100          # generator leaves to the interpreter
    jr    $ra
    sw    $v0, 36($s0)

    .org 0x300
bound_func:
    lui   $t0, 0x0140              # 0x80010300: player x bound
    addiu $t1, $zero, -160         # 0x80010304: left screen edge
    ori   $t2, $zero, 160          # 0x80010308: right screen edge
    ori   $t3, $zero, 160          # 0x8001030C: configured as ori t3, zero, 159
    sw    $t0, 40($s0)
    sw    $t1, 44($s0)
    sw    $t2, 48($s0)
    jr    $ra
    sw    $t3, 52($s0)

    .org 0x380
option_func:
    addiu $t0, $zero, 3            # the game's own default for its option
    sb    $t0, 56($s0)             # 0x80010384: the option's initial store
    jr    $ra
    nop

; The board code of the test cartridge, included by fixed.s into both fixed
; banks: setting the board up at reset and mapping a 16 KB bank at $8000.
;
; The plain cartridge runs on MMC1. Assembled with PATCH_BOARD = 1 (the
; whole-game demonstration patch, with header byte 6 = $42) it runs on MMC3,
; which keeps bank 31 at $C000-$FFFF in both halves, so the mapping check
; expects bank 31 there.
;
; Each board's code has its own area; in the other board's build the area is
; filled with jam opcodes ($02), and the two entries below are a jump table
; that the patch points at the other area. Code switched under the CPU's feet
; (a live patch switch at a point that is not safe) therefore jams at once.

.include "variants.inc"

.if PATCH_BOARD
FIXED_LOW_BITS = $1F
.else
FIXED_LOW_BITS = $0F
.endif

MMC3_SELECT = $8000         ; bank select: register index in bits 0-2
MMC3_DATA   = $8001
MMC3_MIRROR = $A000         ; 0 vertical
MMC3_RAM    = $A001         ; $80 battery RAM on, writable
MMC3_IRQ_OFF = $E000

MMC1_AREA   = 112
MMC3_AREA   = 48

; Sets the board up after power-on or reset: vertical mirroring, battery RAM
; on, PRG mode with the last bank fixed at $C000, 8 KB of CHR.
board_init:
.if PATCH_BOARD
        jmp mmc3_init
.else
        jmp mmc1_init
.endif

; Maps 16 KB bank A (cur_bank) at $8000 and checks the mapping.
board_select:
.if PATCH_BOARD
        jmp mmc3_select
.else
        jmp mmc1_select
.endif

mmc1_area:
.if !PATCH_BOARD
mmc1_init:
        lda #$80                ; reset the board's shift register
        sta MMC1_CTRL
        lda #MMC1_CONTROL_VALUE
        MMC1_WRITE MMC1_CTRL
        lda #0
        MMC1_WRITE MMC1_CHR1
        rts

; The half through CHR bank 0, the bank within the half through the PRG
; register (bit 4 clear keeps the battery RAM on).
mmc1_select:
        and #$10
        MMC1_WRITE MMC1_CHR0
        lda cur_bank
        and #$0F
        MMC1_WRITE MMC1_PRG
        jmp check_mapping
.endif
        .res MMC1_AREA - (* - mmc1_area), $02

mmc3_area:
.if PATCH_BOARD
mmc3_init:
        lda #0
        sta MMC3_MIRROR
        lda #$80
        sta MMC3_RAM
        sta MMC3_IRQ_OFF
        rts

; 8 KB banks 2n and 2n + 1 in R6 and R7 (PRG mode 0: $8000 and $A000).
mmc3_select:
        asl a
        ldx #6
        stx MMC3_SELECT
        sta MMC3_DATA
        ora #1
        inx
        stx MMC3_SELECT
        sta MMC3_DATA
        jmp check_mapping
.endif
        .res MMC3_AREA - (* - mmc3_area), $02

; iNES header of the test cartridge: MMC1 (board 1), 32 x 16 KB of PRG,
; no CHR ROM (the board then uses 8 KB of CHR RAM), battery-backed RAM.

.segment "HEADER"
        .byte "NES", $1A
        .byte 32                ; PRG ROM in 16 KB units
        .byte 0                 ; CHR ROM in 8 KB units: none
.include "variants.inc"
.if PATCH_BOARD
        .byte $42               ; the whole-game variant (board.s): board 4, MMC3
.else
        .byte $12               ; board number 1 in bits 4-7; bit 1 battery
.endif
        .byte $00               ; board number bits 4-7: 0; iNES 1.0
        .res 8, 0

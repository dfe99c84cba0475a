; Power-on and reset entry of the fixed banks (included by fixed.s): a
; still scene for the picture tests when battery RAM asks for one (see
; wide.inc), else the cartridge's own program.

.include "wide.inc"

.import scene_start

; The check takes 14 cycles, two passes of the vertical-blank wait at the
; start of `reset`, so the program runs with the same timing as without it.
power_on:
        lda save_scene          ; 4
        bne scene_boot          ; 2
        nop                     ; 2
        bit tmp0                ; 3
        jmp reset               ; 3

; The hardware set-up of `reset`, then bank 22 and the scene.
scene_boot:
        sei
        cld
        ldx #$40
        stx APU_FRAME
        ldx #$FF
        txs
        inx
        stx PPUCTRL
        stx PPUMASK
        stx DMC_FREQ
        stx SND_CHN
        bit PPUSTATUS
:       bit PPUSTATUS
        bpl :-
:       bit PPUSTATUS
        bpl :-
        lda #$80
        sta MMC1_CTRL
        lda #MMC1_CONTROL_VALUE
        MMC1_WRITE MMC1_CTRL
        lda #0
        MMC1_WRITE MMC1_CHR1
        lda #MAP_BANK
        jsr select_bank
        jmp scene_start

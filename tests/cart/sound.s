; Bank 29 service: one frame of the tune, called by the main loop through the
; trampoline. Included by banks.s into bank 29. A 16-step loop of 8 frames a
; step: the melody on pulse 1, the bass on the triangle (which sounds an
; octave below the pulse for the same period). Silent while paused; the notes
; are written again after a pause.

NOTE_FRAMES = 8

sound_tick:
        lda paused
        beq @play
        lda #0
        sta SND_CHN
        lda #1
        sta snd_dirty
        rts
@play:
        lda #$05                ; pulse 1 and triangle on
        sta SND_CHN
        lda snd_timer
        bne @same_step
        lda #NOTE_FRAMES
        sta snd_timer
        lda snd_step
        clc
        adc #1
        and #15
        sta snd_step
        lda #1
        sta snd_dirty
@same_step:
        dec snd_timer
        lda snd_dirty
        beq @done
        lda #0
        sta snd_dirty
        ldx snd_step

        ldy melody,x
        lda #$B8                ; duty 50%, length halted, constant volume 8
        cpy #0
        bne :+
        lda #$B0                ; a rest: volume 0
:       sta SQ1_VOL
        lda #$08                ; no sweep
        sta SQ1_SWEEP
        lda period_lo,y
        sta SQ1_LO
        lda period_hi,y
        sta SQ1_HI

        ldy bass,x
        lda #$FF                ; length halted, linear counter full
        cpy #0
        bne :+
        lda #$80                ; a rest: linear counter 0
:       sta TRI_LINEAR
        lda period_lo,y
        sta TRI_LO
        lda period_hi,y
        sta TRI_HI
@done:
        rts

; Note numbers: 0 rest, then C4 D4 E4 F4 G4 A4 B4 C5 D5 E5 G5 (pulse pitch).
period_lo:
        .byte $00, $AB, $7C, $52, $3F, $1C, $FD, $E1, $D5, $BD, $A9, $8E
period_hi:
        .byte $00, $01, $01, $01, $01, $01, $00, $00, $00, $00, $00, $00

melody:
        .byte 8, 10, 11, 10,  8, 9, 10, 0,  6, 8, 10, 8,  5, 7, 9, 0
bass:
        .byte 1, 1, 1, 1,  1, 1, 1, 0,  4, 4, 4, 4,  5, 5, 5, 0

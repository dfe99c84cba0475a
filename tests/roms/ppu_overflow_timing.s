; The sprite overflow flag seen by $2002 reads on the first line where a
; ninth sprite is in range: clear well before the dot where the console's
; evaluation finds the ninth sprite (dot 130 with sprites 0-8 in range;
; NESdev wiki, "PPU sprite evaluation"), set well after it and before dot
; 257, where the line's evaluation ends. The reads are timed from the frame
; interrupt to within a few CPU cycles, so each keeps 60 dots from the flag's
; dot; the dot itself is held to a cycle by the picture processor's unit
; tests. One case a frame, its sprites put in by OAM DMA in the interrupt.

.include "shell.inc"

.segment "ZEROPAGE"
case_index:  .res 1
first_read:  .res 1
second_read: .res 1
frames:      .res 1
count:       .res 1

OAM = $0200
CASES = 4

; The reads, as dots of the case's line.
EARLY_DOT = 70
LATE_DOT  = 190

; CPU cycles from the VBlank flag's rise (line 241, dot 1) to the interrupt
; handler's first instruction: the interrupt entry's 7 and the idle loop's
; JMPs before it is taken, about 15 in all; then the handler's DMA and
; dispatch to the case.
NMI_ENTRY = 15
DISPATCH  = 3 + 2 + 2 + 2 + 4 + 513 + 2 + 2 + 4 + 3 + 4 + 3 + 6

; A case's code: the two reads on `line`. A read samples the dot before its
; cycle's end; from the VBlank flag's rise (line 241, dot 1) there are
; 21 x 341 - 1 dots to the next frame's first dot (one fewer after an odd
; frame).
.macro read_case line
    .local early
    early = (21 * 341 - 1 + (line) * 341 + EARLY_DOT + 1) / 3
    delay early - NMI_ENTRY - DISPATCH - 4
    lda $2002
    sta first_read
    delay (LATE_DOT - EARLY_DOT) / 3 - 3 - 4
    lda $2002
    sta second_read
    jmp case_done
.endmacro

.segment "CODE"
reset:
    power_up
    ; Two VBlanks for the picture processor to warm up.
@vbl1:
    bit $2002
    bpl @vbl1
@vbl2:
    bit $2002
    bpl @vbl2
    report_start
    lda #0
    sta case_index
    jsr prepare_case
    lda #$18
    sta $2001               ; background and sprites
    lda #$80
    sta $2000               ; frame interrupt on
@idle:
    jmp @idle

; Sprites of case `case_index` into OAM: the ninth in range on the case's line.
prepare_case:
    lda #$FF
    ldx #0
@hide:
    sta OAM, x
    inx
    bne @hide
    ldy case_index
    lda case_sprites, y     ; how many on the line
    sta count
    lda case_y, y
    ldx #0
@put:
    sta OAM, x
    inx
    inx
    inx
    inx
    dec count
    bne @put
    rts

nmi:
    lda case_index
    cmp #CASES
    bcs @count
    tax
    lda #>OAM
    sta $4014
    txa
    asl
    tax
    lda case_code + 1, x
    pha
    lda case_code, x
    pha
    rts                     ; to the case's code
@count:
    inc frames
    rti

case_line_0:   read_case 0
case_line_100: read_case 100
case_line_239: read_case 239
case_eight:    read_case 100

; After a case's reads: check them, then the next case or the report.
case_done:
    ldx case_index
    lda first_read
    and #$20
    bne @failed             ; set too early
    lda second_read
    and #$20
    cmp case_flag, x
    bne @failed
    inc case_index
    lda case_index
    cmp #CASES
    beq @passed
    jsr prepare_case
    rti
@passed:
    lda #<passed_text
    ldx #>passed_text
    jsr report_text
    lda #0
    beq @report
@failed:
    txa
    asl
    tax
    lda case_text, x
    pha
    lda case_text + 1, x
    tax
    pla
    jsr report_text
    lda #<failed_text
    ldx #>failed_text
    jsr report_text
    lda case_index
    clc
    adc #2
@report:
    sta RESULT
    lda #CASES
    sta case_index          ; from now on the handler counts frames
    rti

.segment "RODATA"
case_code:    .word case_line_0 - 1, case_line_100 - 1, case_line_239 - 1, case_eight - 1
case_y:       .byte 0, 100, 239, 100
case_sprites: .byte 9, 9, 9, 8
case_flag:    .byte $20, $20, $20, 0
case_text:    .word text_0, text_100, text_239, text_eight
text_0:       .byte "ninth sprite on the first line", 0
text_100:     .byte "ninth sprite on line 100", 0
text_239:     .byte "ninth sprite on the last line", 0
text_eight:   .byte "eight sprites: no overflow", 0
passed_text:  .byte "sprite overflow flag timing", 10, "Passed", 10, 0
failed_text:  .byte 10, "Failed", 10, 0

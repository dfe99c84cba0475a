; Bank 0 service: the start-up picture. Included by banks.s into bank 0.
; Uploads the tiles to CHR RAM (the font at the ASCII codes of its
; characters, so text bytes are tile numbers; tile $80 is animated by the
; main loop, $81 solid, $82 checker, $83 the cursor sprite), sets the
; palettes and draws the static screen. Rendering must be off.

video_boot:
        lda #<font_data
        sta ptr
        lda #>font_data
        sta ptr+1
        ldx #0
@glyph:
        lda font_chars,x
        jsr set_tile_address
        ldy #0
@row:
        lda (ptr),y
        sta PPUDATA
        iny
        cpy #8
        bne @row
        lda #0
        ldy #8
@plane1:
        sta PPUDATA
        dey
        bne @plane1
        lda ptr
        clc
        adc #8
        sta ptr
        bcc :+
        inc ptr+1
:       inx
        cpx #font_chars_end - font_chars
        bne @glyph

        lda #$81
        jsr set_tile_address
        ldx #0
@special:
        lda special_tiles,x
        sta PPUDATA
        inx
        cpx #special_tiles_end - special_tiles
        bne @special

        lda #$3F
        sta PPUADDR
        lda #$00
        sta PPUADDR
        ldx #0
@palette:
        lda palettes,x
        sta PPUDATA
        inx
        cpx #32
        bne @palette

        lda #$20                ; nametable 0: spaces, attributes 0
        sta PPUADDR
        lda #$00
        sta PPUADDR
        lda #' '
        ldx #0
        ldy #4
@blank:
        sta PPUDATA
        inx
        bne @blank
        dey
        bne @blank
        lda #$23
        sta PPUADDR
        lda #$C0
        sta PPUADDR
        lda #0
        ldx #64
@attr:
        sta PPUDATA
        dex
        bne @attr

        ldx #0                  ; the texts
@text:
        lda screen_text,x
        beq @band
        sta PPUADDR
        lda screen_text+1,x
        sta PPUADDR
        ldy screen_text+2,x
        inx
        inx
        inx
@char:
        lda screen_text,x
        sta PPUDATA
        inx
        dey
        bne @char
        beq @text

@band:                          ; rows 11-28, columns 2-29: the band
        lda #<($2000 + 11 * 32 + 2)
        sta ptr
        lda #>($2000 + 11 * 32 + 2)
        sta ptr+1
        ldx #0
@band_row:
        lda ptr+1
        sta PPUADDR
        lda ptr
        sta PPUADDR
        lda band_rows,x
        ldy #28
@band_tile:
        sta PPUDATA
        dey
        bne @band_tile
        lda ptr
        clc
        adc #32
        sta ptr
        bcc :+
        inc ptr+1
:       inx
        cpx #band_rows_end - band_rows
        bne @band_row
        rts

; PPU address of tile A in pattern table 0.
set_tile_address:
        pha
        lsr a
        lsr a
        lsr a
        lsr a
        sta PPUADDR
        pla
        asl a
        asl a
        asl a
        asl a
        sta PPUADDR
        rts

band_rows:
        .byte $82
        .repeat 16
        .byte $80
        .endrepeat
        .byte $82
band_rows_end:

palettes:
        .byte $0F, $30, $21, $16,  $0F, $30, $21, $16
        .byte $0F, $30, $21, $16,  $0F, $30, $21, $16
        .byte $0F, $28, $16, $30,  $0F, $28, $16, $30
        .byte $0F, $28, $16, $30,  $0F, $28, $16, $30

.macro TEXT col, row, string
        .byte >($2000 + (row) * 32 + (col)), <($2000 + (row) * 32 + (col))
        .byte .strlen(string), string
.endmacro

screen_text:
        TEXT 9, 2, "TEST CARTRIDGE"
        TEXT 4, 4, "FRAME"
        TEXT 4, 5, "BANK"
        TEXT 4, 6, "BOOTS"
        TEXT 4, 7, "PAD"
        .byte 0

special_tiles:
        .byte $FF, $FF, $FF, $FF, $FF, $FF, $FF, $FF    ; $81 solid, colour 3
        .byte $FF, $FF, $FF, $FF, $FF, $FF, $FF, $FF
        .byte $AA, $55, $AA, $55, $AA, $55, $AA, $55    ; $82 checker, colour 1
        .byte $00, $00, $00, $00, $00, $00, $00, $00
        .byte $FF, $81, $81, $99, $99, $81, $81, $FF    ; $83 cursor, colour 1
        .byte $00, $00, $00, $18, $18, $00, $00, $00
special_tiles_end:

font_chars:
        .byte "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
font_chars_end:

; 8 x 8 glyphs, one plane, in the order of font_chars.
font_data:
        .byte $38, $44, $4C, $54, $64, $44, $38, $00 ; 0
        .byte $10, $30, $10, $10, $10, $10, $38, $00 ; 1
        .byte $38, $44, $04, $18, $20, $40, $7C, $00 ; 2
        .byte $78, $04, $04, $38, $04, $04, $78, $00 ; 3
        .byte $08, $18, $28, $48, $7C, $08, $08, $00 ; 4
        .byte $7C, $40, $78, $04, $04, $44, $38, $00 ; 5
        .byte $38, $40, $40, $78, $44, $44, $38, $00 ; 6
        .byte $7C, $04, $08, $10, $20, $20, $20, $00 ; 7
        .byte $38, $44, $44, $38, $44, $44, $38, $00 ; 8
        .byte $38, $44, $44, $3C, $04, $04, $38, $00 ; 9
        .byte $38, $44, $44, $7C, $44, $44, $44, $00 ; A
        .byte $78, $44, $44, $78, $44, $44, $78, $00 ; B
        .byte $38, $44, $40, $40, $40, $44, $38, $00 ; C
        .byte $78, $44, $44, $44, $44, $44, $78, $00 ; D
        .byte $7C, $40, $40, $78, $40, $40, $7C, $00 ; E
        .byte $7C, $40, $40, $78, $40, $40, $40, $00 ; F
        .byte $38, $44, $40, $5C, $44, $44, $3C, $00 ; G
        .byte $44, $44, $44, $7C, $44, $44, $44, $00 ; H
        .byte $38, $10, $10, $10, $10, $10, $38, $00 ; I
        .byte $1C, $08, $08, $08, $08, $48, $30, $00 ; J
        .byte $44, $48, $50, $60, $50, $48, $44, $00 ; K
        .byte $40, $40, $40, $40, $40, $40, $7C, $00 ; L
        .byte $44, $6C, $54, $54, $44, $44, $44, $00 ; M
        .byte $44, $64, $54, $4C, $44, $44, $44, $00 ; N
        .byte $38, $44, $44, $44, $44, $44, $38, $00 ; O
        .byte $78, $44, $44, $78, $40, $40, $40, $00 ; P
        .byte $38, $44, $44, $44, $54, $48, $34, $00 ; Q
        .byte $78, $44, $44, $78, $50, $48, $44, $00 ; R
        .byte $3C, $40, $40, $38, $04, $04, $78, $00 ; S
        .byte $7C, $10, $10, $10, $10, $10, $10, $00 ; T
        .byte $44, $44, $44, $44, $44, $44, $38, $00 ; U
        .byte $44, $44, $44, $44, $44, $28, $10, $00 ; V
        .byte $44, $44, $44, $54, $54, $6C, $44, $00 ; W
        .byte $44, $44, $28, $10, $28, $44, $44, $00 ; X
        .byte $44, $44, $28, $10, $10, $10, $10, $00 ; Y
        .byte $7C, $04, $08, $10, $20, $40, $7C, $00 ; Z

; The still scenes of bank 22 (see wide.inc): entered from scene_boot in
; the fixed bank with bank 22 mapped, rendering off and the NMI off. Each
; scene draws its picture once, shows it and idles; nothing changes after.

.include "cart.inc"
.include "wide.inc"

.import far_call, map_square, map_tiles, map_tiles_end
.export scene_start

; The map scene: the screen's top-left square is world square (CAM_X_VALUE,
; CAM_Y_VALUE), the picture scrolled SCROLL_X_VALUE pixels into the plane
; whose square column 0 is world column BASE_X.
SCROLL_X_VALUE = 72
CAM_X_VALUE = $74
CAM_Y_VALUE = $20
BASE_X = CAM_X_VALUE - (SCROLL_X_VALUE / 16)
BASE_Y = CAM_Y_VALUE
PX = CAM_X_VALUE + 7            ; the player's square
PY = CAM_Y_VALUE + 7
Y_OFF = 4                       ; OBJ_Y_OFFSET
OX = (CAM_X_VALUE * 16) + (SCROLL_X_VALUE & 15)  ; world pixel of the screen's top-left
OY = CAM_Y_VALUE * 16
PERSON_TILES = $C0              ; two people of four tiles each

.segment "MAP22"

scene_start:
        FARCALL VIDEO_BANK, SLOT_SERVICE  ; font, palettes, the cartridge's screen
        lda save_scene
        cmp #SCENE_MAP
        bne :+
        jmp map_scene
:       cmp #SCENE_TITLE1
        bne :+
        jmp title1_scene
:       cmp #SCENE_TITLE2
        bne :+
        jmp title2_scene
:       cmp #SCENE_WHITE
        bne :+
        jmp white_scene
:       lda #$0A                ; any other number: the cartridge's own screen
        ldx #0
        jmp show_and_idle

; Waits for a vertical blank, then shows the first nametable with scroll x =
; X, scroll y = 0, patterns at $0000, NMI off and mask A; idles for ever.
show_and_idle:
        pha
        bit PPUSTATUS
:       bit PPUSTATUS
        bpl :-
        lda #$00
        sta PPUCTRL
        bit PPUSTATUS
        stx PPUSCROLL
        sta PPUSCROLL
        pla
        sta PPUMASK
idle:
        jmp idle

; Copies scene_count bytes (0 = 256) from (scene_ptr) to PPUDATA.
upload:
        ldy #0
:       lda (scene_ptr),y
        sta PPUDATA
        iny
        cpy scene_count
        bne :-
        rts

.macro PPU_AT address
        lda #>(address)
        sta PPUADDR
        lda #<(address)
        sta PPUADDR
.endmacro

.macro UPLOAD address, data, count
        PPU_AT address
        lda #<(data)
        sta scene_ptr
        lda #>(data)
        sta scene_ptr+1
        lda #<(count)
        sta scene_count
        jsr upload
.endmacro

; Fills the first nametable with spaces and its attributes with 0.
clear_nametable:
        PPU_AT $2000
        lda #' '
        ldx #0
        ldy #4
:       sta PPUDATA
        inx
        bne :-
        dey
        bne :-
        PPU_AT $23C0
        lda #0
        ldx #64
:       sta PPUDATA
        dex
        bne :-
        rts

; Writes the text list at (scene_ptr): [high, low, length, bytes...]..., 0.
draw_texts:
        ldy #0
@entry:
        lda (scene_ptr),y
        beq @done
        sta PPUADDR
        iny
        lda (scene_ptr),y
        sta PPUADDR
        iny
        lda (scene_ptr),y
        tax
        iny
@char:
        lda (scene_ptr),y
        sta PPUDATA
        iny
        dex
        bne @char
        beq @entry
@done:
        rts

.macro TEXT col, row, string
        .byte >($2000 + (row) * 32 + (col)), <($2000 + (row) * 32 + (col))
        .byte .strlen(string), string
.endmacro

; ------------------------------------------------------------ map scene
map_scene:
        UPLOAD $0A00, map_tiles, 256
        UPLOAD $0B00, map_tiles + 256, 256
        UPLOAD PERSON_TILES * 16, person_tiles, person_tiles_end - person_tiles
        UPLOAD $3F00, map_palettes32, 32

        ldx #0                  ; the game's RAM and battery RAM
@poke:
        lda scene_pokes,x
        sta scene_ptr
        lda scene_pokes+1,x
        sta scene_ptr+1
        lda scene_pokes+2,x
        ldy #0
        sta (scene_ptr),y
        inx
        inx
        inx
        cpx #scene_pokes_end - scene_pokes
        bne @poke
        ldx #0
@defs:
        lda sprite_defs,x
        sta SPR_DEFS,x
        inx
        cpx #sprite_defs_end - sprite_defs
        bne @defs

        jsr draw_map

        ldx #0                  ; sprites: the people the console shows itself
        lda #$FF
:       sta OAM_PAGE,x
        inx
        bne :-
:       lda scene_oam,x
        sta OAM_PAGE,x
        inx
        cpx #scene_oam_end - scene_oam
        bne :-
        lda #0
        sta OAMADDR
        lda #>OAM_PAGE
        sta OAM_DMA

        lda #$1E                ; background and sprites, left columns too
        ldx #SCROLL_X_VALUE
        jmp show_and_idle

; Both nametables (32 squares across, 15 down): plane square (k, r) shows
; world square (BASE_X + k, BASE_Y + r), as the map routine answers it.
draw_map:
        lda #0
        ldx #127
:       sta scene_attr,x
        dex
        bpl :-
        sta scene_r
@row:
        lda #0
        sta scene_k
@square:
        lda scene_k
        clc
        adc #<(BASE_X - PX + 8)
        sta MAP_ARG_X
        lda scene_r
        clc
        adc #<(BASE_Y - PY + 6)
        sta MAP_ARG_Y
        lda MAP_FLAGS
        ora #MAP_FLAG_BIT
        sta MAP_FLAGS
        lda #MAP_MODE_VALUE
        sta MAP_MODE
        jsr map_square

        lda scene_r             ; tile address: $2000 (+$400 right half) + 64 r + 2 (k & 15)
        lsr a
        lsr a
        ora #$20
        sta scene_hi
        lda scene_k
        and #$10
        beq :+
        lda scene_hi
        ora #$04
        sta scene_hi
:       lda scene_r
        and #3
        tax
        lda row_quarters,x
        sta scene_lo
        lda scene_k
        and #15
        asl a
        ora scene_lo
        sta scene_lo
        lda scene_hi
        sta PPUADDR
        lda scene_lo
        sta PPUADDR
        lda MAP_RESULT
        sta PPUDATA
        lda MAP_RESULT+1
        sta PPUDATA
        lda scene_hi
        sta PPUADDR
        lda scene_lo
        ora #$20
        sta PPUADDR
        lda MAP_RESULT+2
        sta PPUDATA
        lda MAP_RESULT+3
        sta PPUDATA

        lda scene_k             ; attribute byte: 64 (right half) + 8 (r / 2) + (k & 15) / 2
        and #$10
        asl a
        asl a
        sta scene_count
        lda scene_r
        lsr a
        asl a
        asl a
        asl a
        ora scene_count
        sta scene_count
        lda scene_k
        and #15
        lsr a
        ora scene_count
        tay
        lda scene_r             ; shift 4 (r & 1) + 2 (k & 1)
        and #1
        asl a
        asl a
        sta scene_count
        lda scene_k
        and #1
        asl a
        ora scene_count
        tax
        lda MAP_RESULT+4
        and #3
        cpx #0
        beq @put
:       asl a
        dex
        bne :-
@put:
        ora scene_attr,y
        sta scene_attr,y

        inc scene_k
        lda scene_k
        cmp #32
        beq :+
        jmp @square
:       inc scene_r
        lda scene_r
        cmp #15
        beq :+
        jmp @row
:       UPLOAD $23C0, scene_attr, 64
        UPLOAD $27C0, scene_attr + 64, 64
        rts

row_quarters:
        .byte $00, $40, $80, $C0

map_palettes32:
        .byte $02, $19, $29, $39,  $02, $17, $27, $37
        .byte $02, $11, $21, $31,  $02, $00, $10, $30
        .byte $02, $16, $36, $0F,  $02, $1A, $2A, $0F
        .byte $02, $14, $24, $34,  $02, $18, $28, $38

.macro POKE address, value
        .byte <(address), >(address), <(value)
.endmacro

; One object: screen position (sx, sy) of its top-left with the camera as
; set; positions carry noise in their low four bits, as the game's do.
.macro OBJECT n, sx, sy, flags, layer, sprite, pose, alt
        POKE OBJ_FLAGS + (n), flags
        POKE OBJ_LAYERS + (n), layer
        POKE OBJ_X_LO + (n), (((OX + (sx)) * 16) + 5)
        POKE OBJ_X_HI + (n), ((((OX + (sx)) * 16) + 5) >> 8)
        POKE OBJ_Y_LO + (n), (((OY + (sy) + Y_OFF) * 16) + 3)
        POKE OBJ_Y_HI + (n), ((((OY + (sy) + Y_OFF) * 16) + 3) >> 8)
        POKE OBJ_SPRITE + (n), (sprite) | $30
        POKE OBJ_POSE + (n), (pose) | $0C
        POKE OBJ_ALT + (n), alt
.endmacro

scene_pokes:
        POKE CAM_X, CAM_X_VALUE
        POKE CAM_Y, CAM_Y_VALUE
        POKE PLAYER_SEL, $80    ; the second pair holds the player
        POKE PLAYER_X0, $00
        POKE PLAYER_Y0, $00
        POKE PLAYER_X1, PX
        POKE PLAYER_Y1, PY
        POKE OBJ_LAYER, $20
        POKE SPR_HALF, $80
        POKE OBJ_Y_OFFSET, Y_OFF
        ; 1: left of the screen, second half of definition set 1 pose 2
        OBJECT 1, -40, 100, $01, $27, 1, 2, $80
        ; 2: inside the console picture (its own sprites show it)
        OBJECT 2, 120, 96, $00, $20, 0, 0, $00
        ; 3: right of the screen, flipped, behind the background
        OBJECT 3, 270, 40, $00, $20, 0, 1, $00
        ; 4: on the console's left square column, half of it inside
        OBJECT 4, 0, 150, $00, $20, 0, 0, $00
        ; 5: hidden (flag bit 4)
        OBJECT 5, -30, 20, $10, $20, 0, 0, $00
        ; 6: another layer
        OBJECT 6, 260, 180, $00, $40, 0, 0, $00
        POKE OBJ_FLAGS + 7, $FF ; end of the list
scene_pokes_end:

; Definition sets 0 and 1 (64 bytes each: four poses of 16 bytes, each two
; halves of four (tile, attribute) pairs).
sprite_defs:
        ; set 0, pose 0: the walker, palette 0
        .byte PERSON_TILES + 0, $00, PERSON_TILES + 1, $00, PERSON_TILES + 2, $00, PERSON_TILES + 3, $00
        .byte 0, 0, 0, 0, 0, 0, 0, 0
        ; set 0, pose 1: the walker turned (flipped), palette 2, behind the background
        .byte PERSON_TILES + 1, $62, PERSON_TILES + 0, $62, PERSON_TILES + 3, $62, PERSON_TILES + 2, $62
        .byte 0, 0, 0, 0, 0, 0, 0, 0
        .res 32, 0
        ; set 1: poses 0, 1 unused; pose 2, second half: the guard, palette 1
        .res 32, 0
        .byte 0, 0, 0, 0, 0, 0, 0, 0
        .byte PERSON_TILES + 4, $01, PERSON_TILES + 5, $01, PERSON_TILES + 6, $01, PERSON_TILES + 7, $01
        .res 16, 0
sprite_defs_end:

; The console's own sprites of objects 2 and 4 (OAM y is one line above).
scene_oam:
        .byte 96, PERSON_TILES + 0, $00, 120
        .byte 96, PERSON_TILES + 1, $00, 128
        .byte 104, PERSON_TILES + 2, $00, 120
        .byte 104, PERSON_TILES + 3, $00, 128
        .byte 150, PERSON_TILES + 0, $00, 0
        .byte 150, PERSON_TILES + 1, $00, 8
        .byte 158, PERSON_TILES + 2, $00, 0
        .byte 158, PERSON_TILES + 3, $00, 8
scene_oam_end:

; Tiles $C0-$C7: two people, each top-left, top-right, bottom-left,
; bottom-right.
person_tiles:
        ; the walker
        .byte $03, $04, $08, $0A, $08, $05, $03, $1F
        .byte $00, $03, $07, $07, $07, $03, $00, $07
        .byte $C0, $20, $10, $50, $10, $A0, $C0, $F8
        .byte $00, $C0, $E0, $E0, $E0, $C0, $00, $E0
        .byte $3F, $7F, $67, $07, $06, $0C, $18, $38
        .byte $1F, $27, $03, $03, $00, $00, $00, $00
        .byte $FC, $FE, $E6, $E0, $60, $30, $18, $1C
        .byte $F8, $E4, $C0, $C0, $00, $00, $00, $00
        ; the guard
        .byte $07, $0F, $18, $1A, $18, $0C, $07, $1F
        .byte $07, $08, $17, $15, $17, $0B, $04, $1F
        .byte $E0, $F0, $18, $58, $18, $30, $E0, $F8
        .byte $E0, $10, $E8, $A8, $E8, $D0, $20, $F8
        .byte $30, $64, $64, $04, $06, $06, $0E, $1E
        .byte $3F, $7F, $67, $07, $06, $06, $0E, $1E
        .byte $0C, $26, $26, $20, $60, $60, $70, $78
        .byte $FC, $FE, $E6, $E0, $60, $60, $70, $78
person_tiles_end:

; ------------------------------------------------------------ title scenes
; The first layout: a frame of tiles $80-$8B around rows 4-13, columns 4-27.
title1_scene:
        UPLOAD $0800, frame_tiles, frame_tiles_end - frame_tiles
        jsr clear_nametable
        PPU_AT $2000 + 4 * 32 + 4       ; top edge
        lda #$80
        sta PPUDATA
        ldx #1
:       txa
        and #1
        eor #1
        clc
        adc #$81                ; odd i: $81, even i: $82
        sta PPUDATA
        inx
        cpx #23
        bne :-
        lda #$83
        sta PPUDATA
        PPU_AT $2000 + 13 * 32 + 4      ; bottom edge
        lda #$88
        sta PPUDATA
        ldx #1
:       txa
        and #1
        eor #1
        clc
        adc #$89                ; odd i: $89, even i: $8A
        sta PPUDATA
        inx
        cpx #23
        bne :-
        lda #$8B
        sta PPUDATA
        ldx #1                  ; left and right edges, rows 5-12
@side:
        txa
        clc
        adc #4
        sta scene_r
        lsr a
        lsr a
        lsr a
        ora #$20
        sta scene_hi
        lda scene_r
        asl a
        asl a
        asl a
        asl a
        asl a
        ora #4
        sta scene_lo
        lda scene_hi
        sta PPUADDR
        lda scene_lo
        sta PPUADDR
        txa
        and #1
        eor #1
        clc
        adc #$84                ; odd j: $84, even j: $85
        sta PPUDATA
        lda scene_hi
        sta PPUADDR
        lda scene_lo
        clc
        adc #23
        sta PPUADDR
        txa
        and #1
        eor #1
        clc
        adc #$86                ; odd j: $86, even j: $87
        sta PPUDATA
        inx
        cpx #9
        bne @side
        lda #<title1_texts
        sta scene_ptr
        lda #>title1_texts
        sta scene_ptr+1
        jsr draw_texts
        lda #$0A                ; background only, left column too
        ldx #0
        jmp show_and_idle

title1_texts:
        TEXT 9, 7, "TEST CARTRIDGE"
        TEXT 11, 10, "TITLE ONE"
        .byte 0

; Tiles $80-$8B of the frame: corners, two top, two left, two right, two
; bottom pieces (plane 0, then plane 1).
frame_tiles:
        .byte $00, $7F, $40, $5F, $50, $50, $50, $50,  $00, $00, $3F, $20, $20, $20, $20, $20 ; $80
        .byte $00, $FF, $00, $FF, $00, $00, $00, $00,  $00, $00, $FF, $00, $00, $00, $00, $00 ; $81
        .byte $00, $FF, $00, $FF, $00, $18, $00, $00,  $00, $00, $FF, $00, $18, $3C, $18, $00 ; $82
        .byte $00, $FE, $02, $FA, $0A, $0A, $0A, $0A,  $00, $00, $FC, $04, $04, $04, $04, $04 ; $83
        .byte $50, $50, $50, $50, $50, $50, $50, $50,  $20, $20, $20, $20, $20, $20, $20, $20 ; $84
        .byte $50, $50, $50, $58, $58, $50, $50, $50,  $20, $20, $30, $38, $38, $30, $20, $20 ; $85
        .byte $0A, $0A, $0A, $0A, $0A, $0A, $0A, $0A,  $04, $04, $04, $04, $04, $04, $04, $04 ; $86
        .byte $0A, $0A, $0A, $1A, $1A, $0A, $0A, $0A,  $04, $04, $0C, $1C, $1C, $0C, $04, $04 ; $87
        .byte $50, $50, $50, $50, $5F, $40, $7F, $00,  $20, $20, $20, $20, $20, $3F, $00, $00 ; $88
        .byte $00, $00, $00, $00, $FF, $00, $FF, $00,  $00, $00, $00, $00, $00, $FF, $00, $00 ; $89
        .byte $00, $00, $18, $00, $FF, $00, $FF, $00,  $00, $18, $3C, $18, $00, $FF, $00, $00 ; $8A
        .byte $0A, $0A, $0A, $0A, $FA, $02, $FE, $00,  $04, $04, $04, $04, $04, $FC, $00, $00 ; $8B
frame_tiles_end:

; The second layout: a banner of 8 rows of 25 tiles at rows 4-11, columns
; 4-28, on backdrop $01.
title2_scene:
        jsr clear_nametable
        lda #<title2_texts
        sta scene_ptr
        lda #>title2_texts
        sta scene_ptr+1
        jsr draw_texts
        PPU_AT $3F00
        lda #$01
        sta PPUDATA
        lda #$0A
        ldx #0
        jmp show_and_idle

; The brightest screen the console shows: nothing but backdrop $30 (white).
white_scene:
        jsr clear_nametable
        PPU_AT $3F00
        lda #$30
        sta PPUDATA
        lda #$0A
        ldx #0
        jmp show_and_idle

; A banner row: a solid tile ($81), 23 characters, a solid tile.
.macro BANNER row, string
        .byte >($2000 + (row) * 32 + 4), <($2000 + (row) * 32 + 4), 25, $81, string, $81
.endmacro

; A border row of 25 checker tiles ($82).
.macro BORDER row
        .byte >($2000 + (row) * 32 + 4), <($2000 + (row) * 32 + 4), 25
        .res 25, $82
.endmacro

title2_texts:
        BORDER 4
        BANNER 5,  "                       "
        BANNER 6,  "    TEST CARTRIDGE     "
        BANNER 7,  "                       "
        BANNER 8,  "      TITLE  TWO       "
        BANNER 9,  "                       "
        BANNER 10, "  THE SECOND LAYOUT    "
        BORDER 11
        .byte 0

; The map routine of bank 22 at $8DD4, with the supported game's calling
; contract (see wide.inc): it answers the four tiles and the palette of one
; 16 x 16 map square. The map is a fixed function of the world square:
;   wx = player x + MAP_ARG_X - 8, wy = player y + MAP_ARG_Y - 6 (bytes)
;   kind = map_noise[(wx + map_noise[wy]) & 255] & 7
;   tiles = $A0 + 4 kind + 0..3, palette = map_palettes[kind] & 3
; where map_noise[i] = v ^ (v >> 3) with v = (i x 181 + 59) & 255. Kind 0
; has blank tiles. Tests compute the same function.
;
; Variants built as separate cartridges (-D MAP_FAULT=n) put a misbehaving
; routine at $8DD4 instead; the scenes draw with the well-behaved one
; (map_square) in every variant:
;   1 loop      waits for a vertical blank on $2002, which it never sees
;   2 jam       jams the CPU at once
;   3 scribble  writes over RAM, battery RAM, the board, the picture and
;               sound registers, then over its own return address, so its
;               RTS comes back to its start: it never returns
;   4 board     switches the board's mirroring and CHR banks, then answers
;               like the well-behaved routine

.include "cart.inc"
.include "wide.inc"

.export map_square, map_tiles, map_tiles_end

.ifndef MAP_FAULT
MAP_FAULT = 0
.endif
FAULT_LOOP = 1
FAULT_JAM = 2
FAULT_SCRIBBLE = 3
FAULT_BOARD = 4

.segment "MAP22"

map_entry:                      ; $8DD4
.if MAP_FAULT = FAULT_LOOP
:       bit PPUSTATUS
        bpl :-
        jmp map_square
.elseif MAP_FAULT = FAULT_JAM
        .byte $02
.elseif MAP_FAULT = FAULT_SCRIBBLE
        jmp scribble
.elseif MAP_FAULT = FAULT_BOARD
        jsr board_noise
        jmp map_square
.endif

; The well-behaved routine (the entry itself when MAP_FAULT is 0).
map_square:
        lda MAP_MODE
        cmp #MAP_MODE_VALUE
        bne @blank
        lda MAP_FLAGS
        and #MAP_FLAG_BIT
        beq @blank
        ldx PLAYER_X0
        ldy PLAYER_Y0
        bit PLAYER_SEL
        bpl :+
        ldx PLAYER_X1
        ldy PLAYER_Y1
:       txa
        clc
        adc MAP_ARG_X
        sec
        sbc #8
        sta map_wx
        tya
        clc
        adc MAP_ARG_Y
        sec
        sbc #6
        tax
        lda map_noise,x
        clc
        adc map_wx
        tax
        lda map_noise,x
        and #7
        tax
        asl a
        asl a
        ora #MAP_TILE_BASE
        sta MAP_RESULT
        ora #1
        sta MAP_RESULT+1
        and #$FC
        ora #2
        sta MAP_RESULT+2
        ora #1
        sta MAP_RESULT+3
        lda map_palettes,x
        sta MAP_RESULT+4
        rts
@blank:                         ; the caller broke the contract: a blank square
        lda #0
        ldx #4
:       sta MAP_RESULT,x
        dex
        bpl :-
        rts

; Palette per kind in bits 0-1; the other bits are noise the caller ignores.
map_palettes:
        .byte $F0, $F1, $E2, $D3, $C1, $B2, $A3, $90

map_noise:
.repeat 256, i
        .byte <((((i * 181) + 59) & $FF) ^ ((((i * 181) + 59) & $FF) >> 3))
.endrepeat

; Patterns of tiles $A0-$BF, 16 bytes each; kind 0 (tiles $A0-$A3) is blank.
map_tiles:
.repeat 32, t
  .repeat 8, r
        .byte <(((t / 4) > 0) * ((((t * 37) + (r * 91)) & $FF) | ((r = 0) * $81)))
  .endrepeat
  .repeat 8, r
        .byte <(((t / 4) > 0) * ((((t * 53) ^ (r * 23)) + (t * r)) & $FF))
  .endrepeat
.endrepeat
map_tiles_end:

.if MAP_FAULT = FAULT_BOARD || MAP_FAULT = FAULT_SCRIBBLE
; Board writes outside the contract: horizontal mirroring and 4 KB CHR
; banks with the two halves of CHR RAM swapped. Bit 4 of both CHR registers
; stays set, so bank 22 (upper 256 KB) stays mapped.
board_noise:
        lda #$80
        sta MMC1_CTRL
        lda #$1F
        MMC1_WRITE MMC1_CTRL
        lda #$11
        MMC1_WRITE MMC1_CHR0
        lda #$10
        MMC1_WRITE MMC1_CHR1
        rts
.endif

.if MAP_FAULT = FAULT_SCRIBBLE
scribble:
        lda #$55                ; zero page past the results, work RAM $0200-$07FF
        ldx #5
:       sta $00,x
        inx
        bne :-
:       sta $0200,x
        sta $0300,x
        sta $0400,x
        sta $0500,x
        sta $0600,x
        sta $0700,x
        inx
        bne :-
        lda #$60                ; battery RAM $6000-$60FF and $6F00-$72FF
        jsr fill_page
        lda #$6F
        jsr fill_page
        lda #$70
        jsr fill_page
        lda #$71
        jsr fill_page
        lda #$72
        jsr fill_page
        jsr board_noise
        lda #(MAP_BANK & 15) | $10  ; same bank, battery RAM off
        MMC1_WRITE MMC1_PRG
        lda #$00                ; picture processor: off, nametable bytes
        sta PPUCTRL
        sta PPUMASK
        lda #$20
        sta PPUADDR
        lda #$00
        sta PPUADDR
        lda #$55
        sta PPUDATA
        sta PPUDATA
        lda #$3F
        sta PPUADDR
        lda #$00
        sta PPUADDR
        lda #$30
        sta PPUDATA
        lda #>OAM_PAGE          ; sprite DMA, sound, joypad strobe
        sta OAM_DMA
        lda #$0F
        sta SND_CHN
        lda #$BF
        sta SQ1_VOL
        lda #1
        sta JOY1
        tsx                     ; and the return address: RTS comes back here
        lda #<(scribble - 1)
        sta $0101,x
        lda #>(scribble - 1)
        sta $0102,x
        rts

; Fills battery RAM page A with $AA.
fill_page:
        sta scene_ptr+1
        lda #0
        sta scene_ptr
        lda #$AA
        ldy #0
:       sta (scene_ptr),y
        iny
        bne :-
        rts
.endif

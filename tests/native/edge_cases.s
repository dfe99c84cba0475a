; Small programs for the native-code edge cases. Each case starts at a fixed
; address (listed in edge_cases.hints); the test sets the machine up, enters the
; case natively, and compares with the interpreter running the same steps.
.setcpu "6502X"

.segment "HEADER"
    .byte "NES", $1A, 2, 0, $01, $00      ; NROM, 32 KB PRG, CHR RAM, vertical
    .res 8, 0

.segment "CODE"
    .org $8000
reset:
    jmp reset

    .res $8010 - *, $EA
straight:                 ; $8010: a run of plain instructions
    nop
    nop
    nop
    nop
    lda #$01
    ldx #$02
    ldy #$03
    nop
    jmp straight

    .res $8030 - *, $EA
cli_case:                 ; $8030: CLI with an IRQ line up
    cli
    nop
    nop
    nop
    jmp cli_case

    .res $8040 - *, $EA
brk_case:                 ; $8040: BRK with an NMI pending
    brk
    nop
    nop

    .res $8050 - *, $EA
board_store:              ; $8050: a store to the board's registers
    lda #$00
    sta $8000
    nop
    nop

    .res $8060 - *, $EA
indexed_store:            ; $8060: computed store into the board's space
    ldx #$10
    sta $7FF8,x
    nop

    .res $8070 - *, $EA
jam_case:                 ; $8070
    nop
    .byte $02
    nop

    .res $8080 - *, $EA
dummy_read:               ; $8080: LDA $3FFA,X with X = 8 reads $3F02 first
    ldx #$08
    lda $3FFA,x
    nop
    nop

    .res $8090 - *, $EA
jsr_self:                 ; $8090: JSR to an address of the same routine
    jsr jsr_target
jsr_target:
    nop
    rts

    .res $80A0 - *, $EA
rti_case:                 ; $80A0: RTI pulling I = 0 under an IRQ line
    rti

    .res $80B0 - *, $EA
unstable:                 ; $80B0: SHX crossing a page
    ldy #$20
    ldx #$03
    shx $06F0,y
    nop

    .res $80C0 - *, $EA
unstable_io:              ; $80C0: SHY $3FFA,X with X = 8 reads $3F02 first
    ldx #$08
    ldy #$00
    shy $3FFA,x
    nop

    .res $80D0 - *, $EA
oam_dma:                  ; $80D0: OAM DMA with an IRQ arriving during it
    lda #$02
    sta $4014
    nop
    nop

    .res $80FA - *, $EA
branch_page:              ; $80FA: taken branches near page ends
    clc
    nop
    .byte $90, $02        ; $80FC: BCC to $8100 (crosses from $80FE): 4 cycles
    nop
    nop
    nop                   ; $8100
    jmp $81FD

    .res $81FD - *, $EA
    nop                   ; $81FD
    .byte $90, $03        ; $81FE: BCC to $8203, same page as $8200: 3 cycles
    nop
    nop
    nop
    nop                   ; $8203
    jmp branch_page

.segment "VECTORS"
    .word reset, reset, reset

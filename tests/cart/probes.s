; Bank 26 service: three probes, called once a frame by the main loop through
; the trampoline, which the demonstration patches change. Included by banks.s
; into bank 26. Each leaves a mark that tells which code ran:
;   probe_a ($0338)  the block probe: a checksum of a data block, $88 as built;
;                    the block patch changes the data and the loop ($A1), the
;                    whole-game patch likewise ($A4)
;   probe_b ($0339)  the routine probe, reached through the jump table below:
;                    $B0 as built, $B2 under the routine patch, $B4 under the
;                    whole-game patch
;   probe_c ($033A)  the one-byte probe: $C0, $C3 under the one-byte patch,
;                    $C4 under the whole-game patch
;
; Variants (ca65 -D): PATCH_BLOCK, PATCH_ROUTINE and PATCH_BYTE select the
; code of one demonstration patch (1, 2 and 3) or of the whole-game patch (4).
;
; The routine probe runs long loops with no JSR or RTS inside, so a pending
; switch has to wait for it. Its old and new versions have their own areas,
; each filled with jam opcodes ($02) in the other build: a switch that lets
; the CPU go on in replaced code jams it.

.include "variants.inc"

ROUTINE_AREA = 40

probe_service:
        jsr probe_byte          ; a JSR straight onto the changed byte
        jsr probe_block
        jmp (probe_table)       ; the routine probe answers for the service

probe_table:
        .assert <probe_table <> $FF, error, "JMP (probe_table) would cross a page"
.if PATCH_ROUTINE = 0
        .addr routine_old
.else
        .addr routine_new
.endif

probe_byte:
        lda #$C0 | PATCH_BYTE
        sta probe_c
        rts

; Sums (as built) or exclusive-ors (patched) the 16 bytes of the block.
probe_block:
        ldx #15
        lda #0
        clc
@next:
.if PATCH_BLOCK = 0
        adc block_data,x
.else
        eor block_data,x
.endif
        dex
        bpl @next
        sta probe_a
        rts

block_data:
.if PATCH_BLOCK = 0
        .byte 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16
.elseif PATCH_BLOCK = 1
        .byte $A1, $12, $12, $34, $34, $56, $56, $78, $78, $9A, $9A, $BC, $BC, $DE, $DE, $00
.else
        .byte $A4, $21, $21, $43, $43, $65, $65, $87, $87, $A9, $A9, $CB, $CB, $ED, $ED, $00
.endif

routine_old_area:
.if PATCH_ROUTINE = 0
routine_old:
        lda #PROBE_BANK
        SYSCALL SYS_MARK        ; a BRK whose return address lies in this routine
        ldy #4
@outer:
        ldx #0
@inner:
        dex
        bne @inner
        dey
        bne @outer
        lda #$B0
        sta probe_b
        rts
.endif
        .res ROUTINE_AREA - (* - routine_old_area), $02

routine_new_area:
.if PATCH_ROUTINE <> 0
routine_new:
        ldy #3
@outer:
        ldx #0
@inner:
        dex
        bne @inner
        lda #PROBE_BANK
        SYSCALL SYS_MARK
        dey
        bne @outer
        lda #$B0 | PATCH_ROUTINE
        sta probe_b
        rts
.endif
        .res ROUTINE_AREA - (* - routine_new_area), $02

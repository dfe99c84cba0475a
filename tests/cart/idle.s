; The main loop's wait for the next NMI, included by fixed.s into both fixed
; banks. Like a game that works between frames, it runs idle passes until the
; NMI has come, so a frame mostly ends inside an idle pass: code that the
; routine patch changes, from which a live switch has to wait for a safe
; point. The pass is reached through a jump table that the patch points at
; its new version; the old and new versions have their own areas, each
; filled with jam opcodes ($02) in the other build.

.include "variants.inc"

IDLE_AREA = 24

idle_until_nmi:
        lda nmi_count
        pha                     ; the count before the wait
@again:
        jsr idle_pass
        pla
        pha
        cmp nmi_count
        beq @again
        pla
        rts

idle_pass:
        jmp (idle_table)

idle_table:
        .assert <idle_table <> $FF, error, "JMP (idle_table) would cross a page"
.if PATCH_ROUTINE = 0
        .addr idle_old
.else
        .addr idle_new
.endif

; About 1300 cycles each, with a BRK system call (its return address lies in
; the pass) and a loop with no JSR or RTS inside.
idle_old_area:
.if PATCH_ROUTINE = 0
idle_old:
        lda cur_bank
        SYSCALL SYS_MARK
        ldx #0
@wait:
        dex
        bne @wait
        rts
.endif
        .res IDLE_AREA - (* - idle_old_area), $02

idle_new_area:
.if PATCH_ROUTINE <> 0
idle_new:
        ldx #0
@wait:
        dex
        bne @wait
        lda cur_bank
        SYSCALL SYS_MARK
        rts
.endif
        .res IDLE_AREA - (* - idle_new_area), $02

; Length counter writes around the frame counter's first half-frame clock,
; counted in CPU cycles from the $4017 write that restarts the counter, in
; both sequencer modes, read back through $4015 (pulse 1). The published
; expectations (blargg's APU tests "len_halt_timing" and "len_reload_timing";
; NESdev wiki, "APU Length Counter"): a halt change takes effect after the
; length clock, not before it; a reload written during the clock is ignored
; when the counter is not zero. Here the clock falls between cycles 14915 and
; 14916: a read at 14915 does not see it yet, one at 14916 does, and a write
; at 14915 is made during it.
;
; Each case first brings the CPU to a known cycle parity against the frame
; counter: a $4017 write takes effect 3 or 4 cycles later by the parity of
; its cycle (NESdev wiki, "APU Frame Counter"), and the counts above hold
; for 3.

.include "shell.inc"

.segment "ZEROPAGE"
first_read:  .res 1
second_read: .res 1
failed_case: .res 1
frames:      .res 1

; What the case writes at its cycle.
READ   = 0          ; nothing: $4015 is read there
HALT   = 1          ; $30 to $4000
UNHALT = 2          ; $10 to $4000
RELOAD = 3          ; $18 to $4003: length 2

; One case. mode: $40 (4-step) or $C0 (5-step); halt0: pulse 1's register 0
; before the case's write ($10 running, $30 halted); length0: the counter
; before the clock (1 or 0); at: the cycle of the case's write or read, from
; the $4017 write W; want1, want2: $4015 bit 0 at W + 14930 (after the first
; half-frame clock) and at W + 37300 (after the second).
.macro length_case number, mode, halt0, length0, kind, at, want1, want2, text
    .local probed, passed, name
    ; The probe: the frame interrupt flag, read 29831 cycles after a $4017
    ; write, is up only when that write took effect after 3 cycles. A taken
    ; branch (flag down) adds the cycle that brings W to the right parity.
    lda #$00
    sta $4017               ; W0
    delay 29827
    lda $4015               ; W0 + 29831
    and #$40
    beq probed
probed:
    lda #$00
    sta $4015               ; all counters 0
    lda #$10
    sta $4000               ; running, constant volume
    .if length0
        lda #$01
        sta $4015
        lda #$18
        sta $4003           ; length 2
    .else
        lda #$18
        sta $4003           ; ignored: the channel is off
        lda #$01
        sta $4015
    .endif
    .if (mode) = $40
        lda #$C0            ; 5-step restart: a half frame at once, 2 -> 1
    .else
        lda #$40            ; 4-step restart, no clock (the case's $C0 clocks)
    .endif
    sta $4017
    delay 3                 ; W even from the probe's W0 + 29874 (or + 29875)
    lda #(mode)
    sta $4017               ; W
    lda #(halt0)
    sta $4000               ; W + 6
    .if (kind) = READ
        delay (at) - 10
        lda $4015           ; W + at
        sta first_read
        delay 37293 - (at)
    .else
        delay (at) - 12
        .if (kind) = HALT
            lda #$30
            sta $4000       ; W + at
        .elseif (kind) = UNHALT
            lda #$10
            sta $4000
        .else
            lda #$18
            sta $4003
        .endif
        delay 14926 - (at)
        lda $4015           ; W + 14930
        sta first_read
        delay 22363
    .endif
    lda $4015               ; W + 37300
    sta second_read
    lda first_read
    and #$01
    eor #(want1)
    sta first_read
    lda second_read
    and #$01
    eor #(want2)
    ora first_read
    beq passed
    lda #<name
    ldx #>name
    ldy #(number)
    jmp failed
.pushseg
.segment "RODATA"
name:
    .if (mode) = $40
        .byte "4-step: "
    .else
        .byte "5-step: "
    .endif
    .byte text, 0
.popseg
passed:
.endmacro

.macro mode_cases mode, n
    length_case n + 0, mode, $10, 1, READ, 14915, 1, 0, "a read at 14915 sees no clock yet"
    length_case n + 1, mode, $10, 1, READ, 14916, 0, 0, "a read at 14916 sees the clock"
    length_case n + 2, mode, $10, 1, HALT, 14914, 1, 1, "halt at 14914: not clocked"
    length_case n + 3, mode, $10, 1, HALT, 14915, 0, 0, "halt at 14915: clocked"
    length_case n + 4, mode, $30, 1, UNHALT, 14914, 0, 0, "unhalt at 14914: clocked"
    length_case n + 5, mode, $30, 1, UNHALT, 14915, 1, 0, "unhalt at 14915: not clocked"
    length_case n + 6, mode, $10, 1, RELOAD, 14914, 1, 0, "reload just before the clock: works"
    length_case n + 7, mode, $10, 1, RELOAD, 14916, 1, 1, "reload just after the clock: works"
    length_case n + 8, mode, $10, 0, RELOAD, 14915, 1, 1, "reload during the clock at 0: works"
    length_case n + 9, mode, $10, 1, RELOAD, 14915, 0, 0, "reload during the clock above 0: ignored"
.endmacro

.segment "CODE"
reset:
    power_up
    sta $4010               ; A = 0: no DMC interrupt
    report_start
    mode_cases $40, 2
    mode_cases $C0, 12
    lda #<passed_text
    ldx #>passed_text
    jsr report_text
    lda #0
    jmp report_end

; A = text low, X = text high, Y = the case's number.
failed:
    sty failed_case
    jsr report_text
    lda #<failed_text
    ldx #>failed_text
    jsr report_text
    lda failed_case
    jmp report_end

; Counts the frames after the report.
nmi:
    inc frames
    rti

.segment "RODATA"
passed_text: .byte "length counter write timing", 10, "Passed", 10, 0
failed_text: .byte 10, "Failed", 10, 0

; The 30 switchable banks of the test cartridge (0-14 and 16-30).
;
; Every bank starts with its identity (bank number, complement) and a jump
; table of JUMP_SLOTS routine addresses, which the trampoline of the fixed
; bank (far_call) reads after mapping the bank:
;   slot 0 work:    marks the bank by a BRK system call, adds arg0 + bank
;                   number through another, then calls the leaf of the
;                   partner bank (number ^ 16, in the other 256 KB half)
;                   through the trampoline and checks its answer;
;   slot 1 leaf:    marks the bank and answers (number ^ ANSWER_XOR) in ret0;
;   slot 2 service: the bank's own service (video in bank 0, sound in bank
;                   29, the patch probes in bank 26), else the bad-slot error;
;   slot 3:         reserved (bad-slot error).

.include "cart.inc"

.import far_call, fail

.macro SWITCHABLE_BANK number
.segment .sprintf("BANK%02d", number)
.scope
        BANKNO = (number)
        PARTNER = BANKNO ^ $10

        .byte BANKNO, BANKNO ^ $FF
        .addr work, leaf
.if BANKNO = ::VIDEO_BANK
        .addr ::video_boot
.elseif BANKNO = ::SOUND_BANK
        .addr ::sound_tick
.elseif BANKNO = ::PROBE_BANK
        .addr ::probe_service
.else
        .addr bad_slot
.endif
        .addr bad_slot

work:
        lda #BANKNO
        SYSCALL SYS_MARK
        lda arg0
        clc
        adc #BANKNO
        SYSCALL SYS_ADD
        lda #PARTNER
        ldx #SLOT_LEAF
        jsr ::far_call
        lda ret0
        cmp #PARTNER ^ ANSWER_XOR
        bne wrong_answer
        rts
wrong_answer:
        tax
        ldy #PARTNER ^ ANSWER_XOR
        lda #ERR_ANSWER
        jmp ::fail

leaf:
        lda #BANKNO
        SYSCALL SYS_MARK
        lda #BANKNO ^ ANSWER_XOR
        sta ret0
        rts

bad_slot:
        ldx far_slot
        ldy #BANKNO
        lda #ERR_SLOT
        jmp ::fail
.endscope
.endmacro

.repeat 15, i
        SWITCHABLE_BANK i
        SWITCHABLE_BANK i + 16
.endrepeat

.segment .sprintf("BANK%02d", VIDEO_BANK)
.include "video.s"

.segment .sprintf("BANK%02d", SOUND_BANK)
.include "sound.s"

.segment .sprintf("BANK%02d", PROBE_BANK)
.include "probes.s"

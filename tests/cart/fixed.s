; Test cartridge: the fixed code (reset, NMI, BRK system calls, main loop,
; bank trampoline, self-check).
;
; Shape: iNES, MMC1 (board 1), 512 KB PRG in 32 banks of 16 KB, CHR RAM,
; 8 KB battery RAM. The board runs in PRG mode 3, so $C000-$FFFF always holds
; the last bank of the current 256 KB half: bank 15 or bank 31. This file is
; assembled twice (FIXED_ID = 15 and 31) into those two banks; the copies
; differ only in the two identity bytes at $C000, so switching the half (bit 4
; of CHR bank 0) never pulls the running code away.
;
; What tests may rely on (addresses are fixed; see cart.inc):
;   $0300 err_code     0 while running; on a failed check an error code is
;                      written here, $0301 gets what was expected, $0302 what
;                      was seen, and the CPU jams (opcode $02):
;                        1 wrong bank at $8000   2 wrong fixed bank at $C000
;                        3 IRQ that is no BRK    4 unknown BRK signature
;                        5 main-loop stack moved 6 wrong far-call answer
;                        7 far call to an unused jump-table slot
;   $0303 paused       1 while paused; each new Start press toggles it
;   $0304 pad          buttons read this frame (bit 0 A, 1 B, 2 Select,
;                      3 Start, 4 Up, 5 Down, 6 Left, 7 Right)
;   $0305 pad_new      buttons newly pressed this frame
;   $0306 game_frames  16-bit, +1 per frame while not paused
;   $0308 nmi_count    16-bit, +1 per NMI
;   $030A cursor_x     sprite cursor; Right/Left move it 1 pixel a frame
;   $030B cursor_y     Down/Up likewise (only while not paused)
;   $030C cur_bank     16 KB bank at $8000 (the one the code expects)
;   $030D tour_bank    bank whose work routine ran this frame
;   $030E brk_count    16-bit, BRK system calls served
;   $0310 bank_bitmap  4 bytes, bit n%8 of byte n/8 set once code of 16 KB
;                      bank n has run; all 32 bits are set within 32 frames
;                      of the first main-loop pass
;   $0314 boot_count   16-bit, battery boot counter after this boot
;   $0316 start_count  Start presses since power-on
;   $0318 add_sum      16-bit, sum of the SYS_ADD arguments
;   $031A main_frames  16-bit, main-loop passes, paused or not
;   $0338 probe_a      marks of the probes in bank 26 (probes.s), which
;   $0339 probe_b      tell which of the demonstration patches' code ran
;   $033A probe_c
;   $6000 "CART"       battery RAM signature, written at the first boot
;   $6004 save_boots   16-bit, +1 at every power-on and reset; starts at 1
;                      when the signature is missing
;   $6006 save_starts  16-bit, +1 per Start press
;   $6008 save_frames  16-bit, +1 per frame while not paused
;   $600A save_scene   not 0 at power-on or reset: a still scene for the
;                      picture tests instead of this program (wide.inc)
;
; Behaviour: after two vertical blanks the cartridge uploads its tiles to CHR
; RAM, draws its screen and turns on the NMI. Every frame the main loop wakes
; on the NMI, checks the mapping and the stack, reads the pad, animates tile
; $80 (a diagonal pattern that moves one pixel per frame) and shows the frame
; counter, the toured bank, the boot count and the pad in hex. While paused,
; the picture stands still unless the pad changes, and the tune is silent.
; Each frame the tour calls the work routine of one switchable bank (banks
; 0-14 and 16-30 in turn) through the trampoline; that routine marks its bank
; by a BRK system call and calls the leaf routine of its partner bank in the
; other 256 KB half (bank ^ 16), again through the trampoline. Bank 29 plays
; the tune on pulse 1 and the triangle; bank 26 runs the probes. The home
; bank (mapped while the loop waits for the NMI) alternates between 0 and 16
; every 32 frames. While it waits, the loop runs idle passes (idle.s). The
; board code is in board.s.

.include "cart.inc"

.ifndef FIXED_ID
        .error "assemble with -D FIXED_ID=15 or -D FIXED_ID=31"
.endif

; Only the bank-15 copy exports: the addresses are the same in both.
.if FIXED_ID = 15
        .export far_call, fatal, fail, select_bank
.endif

.segment .sprintf("FIXED%d", FIXED_ID)

fixed_id:
        .byte FIXED_ID, FIXED_ID ^ $FF

; ------------------------------------------------------------------ reset
reset:
        sei
        cld
        ldx #$40
        stx APU_FRAME           ; no frame IRQ
        ldx #$FF
        txs
        inx
        stx PPUCTRL
        stx PPUMASK
        stx DMC_FREQ            ; no DMC IRQ
        stx SND_CHN
        bit PPUSTATUS
@vblank1:
        bit PPUSTATUS
        bpl @vblank1

        txa                     ; clear work RAM
@clear:
        sta $0000,x
        sta $0100,x
        sta $0300,x
        sta $0400,x
        sta $0500,x
        sta $0600,x
        sta $0700,x
        inx
        bne @clear
        lda #$FF                ; all sprites below the picture
@hide:
        sta OAM_PAGE,x
        inx
        bne @hide

@vblank2:
        bit PPUSTATUS
        bpl @vblank2

        jsr board_init
        lda #0
        sta home_bank
        jsr select_bank

        jsr battery_boot
        FARCALL VIDEO_BANK, SLOT_SERVICE

        lda #124
        sta cursor_x
        lda #200
        sta cursor_y
        lda #1
        sta snd_dirty
        lda #%00011110          ; background and sprites, left column too
        sta ppu_mask_shadow
        lda #$80                ; NMI on; all patterns from $0000
        sta ppu_ctrl_shadow
        bit PPUSTATUS
        sta PPUCTRL

; -------------------------------------------------------------- main loop
main_loop:
        jsr idle_until_nmi

        jsr self_check
        inc main_frames
        bne :+
        inc main_frames+1
:
        jsr read_pad
        jsr handle_start

        lda #0
        sta vbuf_pos
        sta vram_buf

        lda paused
        bne @still
        inc game_frames
        bne :+
        inc game_frames+1
:
        inc save_frames
        bne :+
        inc save_frames+1
:
        jsr move_cursor
        jsr animate_tile
        jsr show_counters
@still:
        jsr tour
        FARCALL SOUND_BANK, SLOT_SERVICE
        FARCALL PROBE_BANK, SLOT_SERVICE
        jsr show_status
        jsr update_oam
        jsr choose_home
        lda #1
        sta nmi_ready
        jmp main_loop

; Stack and mapping check, once per frame at the top of the main loop.
self_check:
        tsx
        cpx #$FD                ; $FF at the loop's top, minus our return
        beq check_mapping
        lda #ERR_STACK
        ldy #$FD
        jmp fail

; Checks that $C000 holds the fixed bank of cur_bank's half and $8000 holds
; cur_bank, and marks the fixed bank as run. Clobbers A, X, Y, tmp0.
check_mapping:
        lda cur_bank
        and #$10
        ora #FIXED_LOW_BITS
        tax
        cmp FIXED_BANK_ID
        bne @bad_fixed
        eor #$FF
        cmp FIXED_BANK_ID+1
        bne @bad_fixed
        txa
        jsr mark_bank
        lda cur_bank
        cmp BANK_ID
        bne @bad_bank
        eor #$FF
        cmp BANK_ID+1
        bne @bad_bank
        rts
@bad_fixed:
        txa
        tay
        ldx FIXED_BANK_ID
        lda #ERR_FIXED
        jmp fail
@bad_bank:
        ldy cur_bank
        ldx BANK_ID
        lda #ERR_BANK
        jmp fail

; Failed check: A = code, Y = expected, X = seen. Records them and jams;
; `fatal` records only the code.
fail:
        sty err_expect
        stx err_seen
fatal:
        sta err_code
        .byte $02               ; jam: nothing runs after a failed check

; Sets bit A (0-31) of bank_bitmap. Clobbers A, Y, tmp0.
mark_bank:
        pha
        and #7
        tay
        lda bit_mask,y
        sta tmp0
        pla
        lsr a
        lsr a
        lsr a
        tay
        lda bank_bitmap,y
        ora tmp0
        sta bank_bitmap,y
        rts

bit_mask:
        .byte $01, $02, $04, $08, $10, $20, $40, $80

; -------------------------------------------------------- bank switching
; Maps 16 KB bank A (0-31) at $8000 through the board's code (board.s),
; then checks the result. Clobbers A, X, Y, tmp0.
select_bank:
        sta cur_bank
        jmp board_select

; The trampoline: calls slot X of the jump table of switchable bank A (not
; 15 or 31), then maps the caller's bank again; calls nest. The routine gets
; arg0 and answers in ret0. Clobbers A, X, Y.
far_call:
        stx far_slot
        sta far_target
        lda cur_bank
        pha
        lda far_target
        jsr select_bank
        lda far_slot
        asl a
        tax
        lda JUMP_TABLE,x
        sta far_ptr
        lda JUMP_TABLE+1,x
        sta far_ptr+1
        jsr far_jump
        pla
        jmp select_bank
far_jump:
        jmp (far_ptr)

; Alternates the home bank between 0 and 16 every 32 main-loop passes.
choose_home:
        lda main_frames
        and #$20
        lsr a
        cmp cur_bank
        beq :+
        sta home_bank
        jmp select_bank
:       rts

; The tour: one switchable bank per frame, in the order of tour_banks.
tour:
        ldx tour_pos
        lda tour_banks,x
        sta tour_bank
        inx
        cpx #tour_banks_end - tour_banks
        bcc :+
        ldx #0
:       stx tour_pos
        lda main_frames
        sta arg0
        lda tour_bank
        ldx #SLOT_WORK
        jmp far_call

tour_banks:
        .byte 0, 17, 2, 19, 4, 21, 6, 23, 8, 25, 10, 27, 12, 29, 14
        .byte 16, 1, 18, 3, 20, 5, 22, 7, 24, 9, 26, 11, 28, 13, 30
tour_banks_end:

; ------------------------------------------------------------- battery RAM
battery_boot:
        ldx #3
@check:
        lda save_signature,x
        cmp SAVE_SIG,x
        bne @fresh
        dex
        bpl @check
        inc save_boots
        bne @done
        inc save_boots+1
        jmp @done
@fresh:
        ldx #3
@sign:
        lda save_signature,x
        sta SAVE_SIG,x
        dex
        bpl @sign
        lda #0
        sta save_boots+1
        sta save_starts
        sta save_starts+1
        sta save_frames
        sta save_frames+1
        lda #1
        sta save_boots
@done:
        lda save_boots
        sta boot_count
        lda save_boots+1
        sta boot_count+1
        rts

save_signature:
        .byte "CART"

; -------------------------------------------------------------------- pad
read_pad:
        lda pad
        sta pad_prev
        lda #1
        sta JOY1
        lda #0
        sta JOY1
        ldx #8
@bit:
        lda JOY1
        lsr a
        ror pad
        dex
        bne @bit
        lda pad_prev
        eor #$FF
        and pad
        sta pad_new
        rts

handle_start:
        lda pad_new
        and #BTN_START
        beq @done
        lda paused
        eor #1
        sta paused
        inc start_count
        inc save_starts
        bne :+
        inc save_starts+1
:       lda #1
        sta snd_dirty
@done:
        rts

move_cursor:
        lda pad
        and #BTN_RIGHT
        beq :+
        inc cursor_x
:       lda pad
        and #BTN_LEFT
        beq :+
        dec cursor_x
:       lda pad
        and #BTN_DOWN
        beq :+
        inc cursor_y
:       lda pad
        and #BTN_UP
        beq :+
        dec cursor_y
:       rts

update_oam:
        lda cursor_y
        sta OAM_PAGE
        lda #$83
        sta OAM_PAGE+1
        lda #0
        sta OAM_PAGE+2
        lda cursor_x
        sta OAM_PAGE+3
        rts

; ------------------------------------------------------ the update list
; Opens an entry of A bytes for PPU address ptr; returns X = data index.
buf_open:
        ldx vbuf_pos
        sta vram_buf,x
        lda ptr+1
        sta vram_buf+1,x
        lda ptr
        sta vram_buf+2,x
        inx
        inx
        inx
        rts

; Closes the entry whose data ends before index X.
buf_close:
        stx vbuf_pos
        lda #0
        sta vram_buf,x
        rts

; Appends A as two hex digit tiles at index X. Clobbers A, Y.
put_hex:
        pha
        lsr a
        lsr a
        lsr a
        lsr a
        tay
        lda hex_digits,y
        sta vram_buf,x
        inx
        pla
        and #$0F
        tay
        lda hex_digits,y
        sta vram_buf,x
        inx
        rts

hex_digits:
        .byte "0123456789ABCDEF"

.macro AT_TILE col, row
        lda #<($2000 + (row) * 32 + (col))
        sta ptr
        lda #>($2000 + (row) * 32 + (col))
        sta ptr+1
.endmacro

; Tile $80 of CHR RAM: two diagonal stripe patterns that move one pixel a
; frame, so the picture differs between any two consecutive frames.
animate_tile:
        lda #<$0800
        sta ptr
        lda #>$0800
        sta ptr+1
        lda #16
        jsr buf_open
        ldy #0
@plane0:
        tya
        clc
        adc game_frames
        and #7
        sty tmp0
        tay
        lda stripes,y
        ldy tmp0
        sta vram_buf,x
        inx
        iny
        cpy #8
        bne @plane0
        ldy #0
@plane1:
        sty tmp0
        lda game_frames
        sec
        sbc tmp0
        and #7
        tay
        lda stripes,y
        ldy tmp0
        sta vram_buf,x
        inx
        iny
        cpy #8
        bne @plane1
        jmp buf_close

stripes:
        .byte $F0, $78, $3C, $1E, $0F, $87, $C3, $E1

; Frame counter, toured bank and boot count (only while not paused).
show_counters:
        AT_TILE 10, 4
        lda #4
        jsr buf_open
        lda game_frames+1
        jsr put_hex
        lda game_frames
        jsr put_hex
        jsr buf_close
        AT_TILE 10, 5
        lda #2
        jsr buf_open
        lda tour_bank
        jsr put_hex
        jsr buf_close
        AT_TILE 10, 6
        lda #4
        jsr buf_open
        lda boot_count+1
        jsr put_hex
        lda boot_count
        jsr put_hex
        jmp buf_close

; Pad and the pause word (every frame).
show_status:
        AT_TILE 10, 7
        lda #2
        jsr buf_open
        lda pad
        jsr put_hex
        jsr buf_close
        AT_TILE 13, 9
        lda #5
        jsr buf_open
        ldy #0
        lda paused
        beq :+
        ldy #5
:       lda #5
        sta tmp0
@char:
        lda pause_words,y
        sta vram_buf,x
        inx
        iny
        dec tmp0
        bne @char
        jmp buf_close

pause_words:
        .byte "     PAUSE"

; -------------------------------------------------------------------- NMI
nmi:
        pha
        txa
        pha
        tya
        pha
        inc nmi_count
        bne :+
        inc nmi_count+1
:       lda nmi_ready
        beq @late
        lda #0
        sta OAMADDR
        lda #>OAM_PAGE
        sta OAM_DMA
        ldx #0
@entry:
        ldy vram_buf,x
        beq @uploaded
        lda vram_buf+1,x
        sta PPUADDR
        lda vram_buf+2,x
        sta PPUADDR
        inx
        inx
        inx
@byte:
        lda vram_buf,x
        sta PPUDATA
        inx
        dey
        bne @byte
        beq @entry
@uploaded:
        lda #0
        sta nmi_ready
        lda ppu_mask_shadow
        sta PPUMASK
@late:
        bit PPUSTATUS
        lda #0
        sta PPUSCROLL
        sta PPUSCROLL
        lda ppu_ctrl_shadow
        sta PPUCTRL
        pla
        tay
        pla
        tax
        pla
        rti

; ---------------------------------------------------- BRK system calls
; BRK pushes the address two bytes past itself; the signature byte sits just
; before that address. A is the argument; the service runs with X = the
; stack pointer after the three register pushes.
irq_brk:
        pha
        txa
        pha
        tya
        pha
        tsx
        lda $0104,x             ; the pushed status
        and #$10
        beq @not_brk
        inc brk_count
        bne :+
        inc brk_count+1
:       lda $0105,x
        sec
        sbc #1
        sta brk_ptr
        lda $0106,x
        sbc #0
        sta brk_ptr+1
        ldy #0
        lda (brk_ptr),y
        cmp #SYS_COUNT
        bcc :+
        lda #0
:       asl a
        tay
        lda sys_table+1,y
        pha
        lda sys_table,y
        pha
        lda $0103,x             ; the caller's A
        rts
@not_brk:
        lda #ERR_IRQ
        jmp fatal

brk_return:
        pla
        tay
        pla
        tax
        pla
        rti

sys_table:
        .addr sys_bad - 1, sys_mark - 1, sys_add - 1

sys_bad:
        ldy #0
        lda (brk_ptr),y
        tax
        ldy #SYS_COUNT
        lda #ERR_SYSCALL
        jmp fail

; The caller says which bank it runs in: it must be the mapped one.
sys_mark:
        cmp cur_bank
        bne @bad
        cmp BANK_ID
        bne @bad
        eor #$FF
        cmp BANK_ID+1
        bne @bad
        eor #$FF
        jsr mark_bank
        jmp brk_return
@bad:
        tax
        ldy cur_bank
        lda #ERR_BANK
        jmp fail

sys_add:
        clc
        adc add_sum
        sta add_sum
        bcc :+
        inc add_sum+1
:       jmp brk_return

; ----------------------------------------------------------- still scenes
.include "scene_boot.s"
.include "board.s"
.include "idle.s"

; ---------------------------------------------------------------- vectors
.segment .sprintf("VECTORS%d", FIXED_ID)
        .addr nmi, power_on, irq_brk

; SPDX-License-Identifier: MIT
; Servo controller for the Quorvane board at 4800 and 9600 bit/s: PIC16F84 at
; 4 MHz (1 us per instruction cycle), serial commands on RA0, servos #1 to #8
; on RB0 to RB7. quorvane-servo.asm is the same controller for 300 to 2400
; bit/s; its loop is too coarse for these rates, so this one is built apart.
;
; Commands and pulses are as there: a channel byte 0-7, then a position byte
; 25-225; position p gives a pulse of 1000 us + (p - 25) * 5 us every 20 ms
; (servo/pulse.h keeps the same mapping, pulseWidthUs). No command, no pulse.
;
; What the receiver accepts (anything else is dropped):
;   - a byte counts only when its start bit is still high at its sample
;     (35-70 us after the edge at 9600 bit/s, 70-105 us at 4800), each data
;     bit reads the same twice 10 cycles apart (a stream at twice the rate
;     fails this), and its stop bit is idle (low on RA0);
;   - after a byte that went wrong (start bit, a data bit read two ways, stop
;     bit, a break), nothing counts until the line has been seen low in
;     QUIET passes (20 bit times); a byte before that is dropped and the
;     wait starts again. A byte that made no command (a byte above 7 with no
;     channel byte waiting, a position out of range or too late) is only
;     dropped: a paced sender that lost a byte goes on with whole commands
;     a few bits apart, and its next one counts;
;   - a byte 0-7 always starts a command; a position counts only when its
;     start bit begins within GAP_BITS (1) bit time of the end of the
;     channel byte's stop bit: cnt counts the line's idle passes down from
;     GAP_PASSES, set again before each data bit, and a byte whose start
;     comes when cnt has run out (or a channel byte decoded after that)
;     leaves no channel byte waiting. GAP_TICKS TMR0 overflows after the
;     channel byte (25 to 30 bit times) the wait ends in any case;
;   - a position outside POS_LOW..POS_HIGH is dropped; so is a channel byte
;     still waiting when the line goes wrong.
;
; Line rate: BAUD, 8N1, chosen at build time (gpasm -D BAUD=9600): 4800 or
; 9600. RA0 sees the PC's transmit line inverted: idle reads low, a start bit
; high, a 1 data bit low. An unplugged cable leaves RA0 floating; nothing
; here relies on a resistor holding it low.
;
; Watchdog: on (servo-common.inc). The job that runs when nothing else is
; due clears it; it runs at least every few hundred us.
;
; Timing: the 35-cycle pass of servo-pass.inc, which has the pass's cycle
; map and the frame. A bit is PPB passes (3 at 9600 bit/s, 6 at 4800). The
; receiver's block (cycles 19-30) reads RA0 at 27 (start edge and start
; bit), 19, 25 and 29 (data bits: first read, the bit, second read) or 19
; and 27 (the stop bit, then the next edge); an event pass reads at the same
; cycles, but at 17 for the stop bit: 2 cycles earlier, which the margin
; allows.
;
; Rate margin: the edge is seen up to one pass late, so a sample lies 0-35
; cycles after its nominal time, and 3 passes are 0.8 % longer than a 9600
; bit; reading data bits around cycle 24 and the stop bit 8-10 cycles before
; the edge's cycle centres the samples. Bursts are received from -3.5 % to
; +2.5 % sender error at 9600 bit/s and wider at 4800 (tests/tst_firmware
; prints the margins).
;
; Computed jumps: every target sits in page 1 (servo-pass.inc). The
; position table sits in page 3: its routine sets PCLATH bit 1 and the
; caller clears it at once.

        #include "servo-common.inc"
        #include "servo-pass.inc"

        ifndef BAUD
        #define BAUD 9600
        endif
        if BAUD > 9600
        error   "Rates above 9600 bit/s cannot work: a 19200 bit is 52 cycles, nothing fits beside the pulses"
        endif

; Passes per bit and the TMR0 prescaler (an overflow is about 5 bit times).
        if BAUD == 9600
PPB     equ     3
TMR0_PS equ     b'000'          ; 1:2, 512 cycles an overflow
        else
        if BAUD == 4800
PPB     equ     6
TMR0_PS equ     b'001'          ; 1:4, 1024 cycles an overflow
        else
        error   "This source is for 4800 and 9600 bit/s; quorvane-servo.asm has 300 to 2400"
        endif
        endif

; A position's start bit must begin within GAP_BITS bit times of the end of
; its channel byte's stop bit. The program writes a command's two bytes at
; once, and a UART or USB adapter sends them back to back, so a real
; position starts right at that end; the bit covers the sender's and the
; resonator's rate errors, and what comes later is noise that looks like a
; byte (a stream at another rate, slow toggling). A sender that pauses
; between the two bytes (half a character or more) loses the command. cnt
; is set to GAP_PASSES in the pass before each bit; the idle passes after
; the stop bit's pass count it down: half a bit to the stop bit's end,
; GAP_BITS, and half a bit for where in a bit the samples fall (they come
; up to a pass late).
GAP_BITS equ    1
GAP_PASSES equ  (GAP_BITS + 1) * PPB
; The wait ends GAP_TICKS TMR0 overflows after the channel byte's decoding
; in any case (25 to 30 bit times): cnt wraps back to positive after 128
; more idle passes.
GAP_TICKS equ   6
; Low passes of the line needed after an error before a byte counts again:
; 20 bit times (2.1 ms at 9600 bit/s, 4.2 ms at 4800). Slowly toggling noise
; on a dead line makes a byte now and then that frames well; a low level
; that long before it is rare. quiet counts them up from 0x80 - QUIET; bit 7
; set is quiet.
QUIET   equ     20 * PPB
; After a start bit: the passes counted in rx_wait before the pass before
; data bit 0 (rx_last), and where the receiver goes first.
        if PPB == 3
RXWAIT0 equ     PPB - 2
#define RX_FIRST rx_last
        else
RXWAIT0 equ     PPB - 3
#define RX_FIRST rx_wait
        endif

; flags
F_STOP  equ     0       ; a stop bit was read: rxdone holds the byte
F_EXPECT equ    1       ; a channel byte came: the next byte is its position
F_GAPPH equ     2       ; the slot is in its gap (else in its pulse)

        cblock
        cnt             ; idle passes left for a position to start, bit 7: too late
        early           ; RA0 at a bit's first read, in bit 0
        endc

        org     0
        goto    start

; Event passes (cycles in servo-pass.inc).

ev_idle:
        EV_BEGIN
        EV_EDGE
        if PPB == 3
        movlw   low rx_post     ; 17
        else
        movlw   low rx_start    ; 17
        endif
        EV_EDGE_TAKE
        decf    cnt,f           ; 24  an idle pass
        EV_READ_END

ev_post:
        EV_BEGIN
        EV_POST_CHECK RX_FIRST
        movlw   0x80 - QUIET    ; 18
        bcf     stat,0          ; 19
        CELL    4
        btfss   hist,0          ; 22
        movwf   quiet           ; 23
        movlw   RXWAIT0         ; 24
        CELL    5
        movwf   rxwait          ; 27
        PAD     2               ; 29
        EV_END

ev_stop:
        EV_BEGIN
        EV_TO   rx_idle
        movf    rxbyte,w        ; 12
        EV_STOP_READ
        movlw   0x80 - QUIET    ; 19
        CELL    4
        btfsc   hist,0          ; 22
        movwf   quiet           ; 23
        nop                     ; 24
        EV_READ_END

ev_wait:
        EV_BEGIN
        movlw   low rx_last     ; 8
        nop                     ; 9
        CELL    2
        decf    rxwait,f        ; 12
        btfsc   STATUS,Z        ; 13
        movwf   rxpc            ; 14
        CELL    3
        movlw   PPB - 2         ; 17
        PAD     2               ; 19
        CELL    4
        movf    rxwait,f        ; 22
        btfsc   STATUS,Z        ; 23
        movwf   rxwait          ; 24
        CELL    5
        movlw   0x80 - QUIET    ; 27
        btfsc   early,0         ; 28
        movwf   quiet           ; 29  the bit before was read two ways: drop the byte
        EV_END

ev_last:
        EV_BEGIN
        EV_NEXT_BIT
        movwf   rxpc            ; 14
        CELL    3
        btfsc   cnt,7           ; 17  this byte started too late for a position
        bcf     flags,F_EXPECT  ; 18
        nop                     ; 19
        CELL    4
        movlw   GAP_PASSES      ; 22  the wait for a next byte starts again
        movwf   cnt             ; 23
        nop                     ; 24
        CELL    5
        PAD     3               ; 29
        EV_END

        if PPB == 6
ev_start:
        EV_BEGIN
        EV_TO   rx_post
        PAD     3               ; 14
        CELL    3
        PAD     3               ; 19
        CELL    4
        PAD     3               ; 24
        EV_READ_END
        endif

ev_data:
        EV_BEGIN
        EV_TO   rx_wait
        PAD     3               ; 14
        CELL    3
        nop                     ; 17
        movf    PORTA,w         ; 18  the first read
        movwf   early           ; 19
        EV_DATA_BIT
        nop                     ; 27
        movf    PORTA,w         ; 28  the second read
        xorwf   early,f         ; 29  bit 0: the two reads differ
        EV_END

        STARTUP
        SLOT_START
        movwf   quiet           ; quiet from the start
        movlw   low j_pg2
        movwf   jobpc
        movlw   low rx_idle
        movwf   rxpc
        goto    pass


; ---------------------------------------------------------------- page 1
        org     0x100
        PASS_ENTRY

; Job steps: cycles 5-15, then JOBEXIT. A step names the next in jobpc.

; Nothing else due (j_idle, in servo-pass.inc); W at 9 is the step for a byte.
        J_IDLE_TICK
        movlw   low j_stop      ; 9
        J_IDLE_EV

; A TMR0 overflow: a channel byte's wait runs out; after an error no channel
; byte waits; a quiet line's count is held from running over.
j_tick:
        CODEPAGE
        bcf     INTCON,T0IF     ; 5
        decf    gap,f           ; 6
        btfsc   STATUS,Z        ; 7
        bcf     flags,F_EXPECT  ; 8   too late for a position now
        btfss   quiet,7         ; 9
        bcf     flags,F_EXPECT  ; 10
        movlw   0x80            ; 11
        btfsc   quiet,7         ; 12
        movwf   quiet           ; 13
        movlw   low j_idle      ; 14
        movwf   jobpc           ; 15
        JOBEXIT

; A position byte: in range, or dropped.
j_pos:
        CODEPAGE
        movlw   POS_HIGH + 1    ; 5
        subwf   tmp,w           ; 6   C when above POS_HIGH
        btfsc   STATUS,C        ; 7
        bcf     flags,F_EXPECT  ; 8
        movlw   POS_LOW         ; 9
        subwf   tmp,w           ; 10  no C when below POS_LOW
        btfss   STATUS,C        ; 11
        bcf     flags,F_EXPECT  ; 12
        movlw   low j_store     ; 13
        movwf   jobpc           ; 14
        nop                     ; 15
        JOBEXIT

; The next slot: its index, pin and position.
j_pg2:
        CODEPAGE
        incf    sidx,w          ; 5
        andlw   7               ; 6
        movwf   sidx            ; 7
        rlf     pbit,w          ; 8
        rlf     pbit,f          ; 9   next servo's bit, RB7 wraps to RB0
        movf    sidx,w          ; 10
        addlw   pos             ; 11
        movwf   FSR             ; 12
        movlw   low j_pg3       ; 13
        movwf   jobpc           ; 14
        nop                     ; 15
        JOBEXIT

j_pg3:
        CODEPAGE
        movf    INDF,w          ; 5
        btfss   STATUS,Z        ; 6
        movf    pbit,w          ; 7   no command yet: W stays 0, the pin stays low
        movwf   nbit            ; 8
        movf    INDF,w          ; 9
        btfsc   STATUS,Z        ; 10
        movlw   SILENT_POS      ; 11  a silent servo's slot still takes its time
        movwf   ptmp            ; 12
        movlw   low j_pg4       ; 13
        movwf   jobpc           ; 14
        nop                     ; 15
        JOBEXIT

; The table gives (q - QMIN) | c << 5. W is busy to the end, so the next step
; is the word before this one.
j_pg5:
        CODEPAGE
        goto    pg5             ; 5-6
j_pg4:
        CODEPAGE
        decf    jobpc,f         ; 5   next: j_pg5
        movf    ptmp,w          ; 6
        call    postab          ; 7-8, 9, 10-11, 12-13
        bcf     PCLATH,1        ; 14
        movwf   ptmp            ; 15
        JOBEXIT

; The cell's mask, 1 << c, from c's three bits.
j_pg6:
        CODEPAGE
        movlw   1               ; 5
        btfsc   ptmp,5          ; 6
        movlw   2               ; 7
        movwf   nmask           ; 8
        bcf     STATUS,C        ; 9
        btfsc   ptmp,6          ; 10
        rlf     nmask,f         ; 11
        btfsc   ptmp,6          ; 12
        rlf     nmask,f         ; 13
        movlw   low j_pg7       ; 14
        movwf   jobpc           ; 15
        JOBEXIT

j_pg7:
        CODEPAGE
        btfsc   ptmp,7          ; 5
        swapf   nmask,f         ; 6   c >= 4: four places up
        movlw   3               ; 7
        subwf   sidx,w          ; 8   C when the slot is 3 or later
        btfss   STATUS,C        ; 9
        incf    ng,f            ; 10  slots 0-2 are a pass longer
        movlw   low pass_h2     ; 11
        movwf   nexit           ; 12
        movlw   low j_pg8       ; 13
        movwf   jobpc           ; 14
        nop                     ; 15
        JOBEXIT

; Short steps: one word here, the rest in page 2 (2 cycles less).
j_stop: STEP    jstop
j_dec:  STEP    jdec
j_chan: STEP    jchan
j_store: STEP    jstore
        SLOT_JUMPS
j_pg8:  STEP    pg8

; Receiver blocks (RX_BLOCK in servo-pass.inc).

; Waiting for a start bit: low at the last read but one, high at the last
; read is an edge. The line's low passes count towards quiet.
        RX_BLOCK rx_idle, ev_idle
        movf    hist,w          ; 19
        andlw   3               ; 20
        xorlw   1               ; 21  Z: a start edge
        if PPB == 3
        movlw   low rx_post     ; 22  this pass's read is the start bit's sample
        else
        movlw   low rx_start    ; 22
        endif
        btfsc   STATUS,Z        ; 23
        movwf   rxpc            ; 24
        btfss   hist,0          ; 25
        incf    quiet,f         ; 26
        rrf     PORTA,w         ; 27  C = RA0
        rlf     hist,f          ; 28
        decf    cnt,f           ; 29  an idle pass
        nop                     ; 30
        RXEXIT

; The start bit's check: still high at its sample, or the byte is dropped.
        RX_BLOCK rx_post, ev_post
        RX_POST_CHECK RX_FIRST
        movlw   0x80 - QUIET    ; 23
        btfss   hist,0          ; 24
        movwf   quiet           ; 25
        RX_MARK
        movlw   RXWAIT0         ; 29
        movwf   rxwait          ; 30
        RXEXIT

; The stop bit, read at 19: high is a framing error or a break.
        RX_BLOCK rx_stop, ev_stop
        RX_STOP_READ
        movlw   0x80 - QUIET    ; 24
        btfsc   hist,0          ; 25
        movwf   quiet           ; 26  an error: wait for a quiet line
        rrf     PORTA,w         ; 27  and read for the next start edge
        rlf     hist,f          ; 28
        movf    rxbyte,w        ; 29
        movwf   rxdone          ; 30
        RXEXIT

        RX_BLOCK rx_wait, ev_wait
        goto    wait_n          ; 19-20
        RX_BLOCK rx_last, ev_last
        goto    last_n          ; 19-20
        if PPB == 6
        RX_BLOCK rx_start, ev_start
        goto    start_n         ; 19-20
        endif
        RX_BLOCK rx_data, ev_data
        movf    PORTA,w         ; 19  the first read
        goto    data_n          ; 20-21

; ---------------------------------------------------------------- page 2
        org     0x200

; Receiver blocks continued (from cycle 21).
wait_n:
        decf    rxwait,f        ; 21
        movlw   low rx_last     ; 22
        btfsc   STATUS,Z        ; 23
        movwf   rxpc            ; 24
        movlw   PPB - 2         ; 25  counted again for the next bit
        btfsc   STATUS,Z        ; 26
        movwf   rxwait          ; 27
        movlw   0x80 - QUIET    ; 28
        btfsc   early,0         ; 29
        movwf   quiet           ; 30  the bit before was read two ways: drop the byte
        RXEXIT

; The pass before a bit's: the bit's first read, at 29.
last_n:
        RX_NEXT_BIT
        movwf   rxpc            ; 24
        btfsc   cnt,7           ; 25  this byte started too late for a position
        bcf     flags,F_EXPECT  ; 26
        movlw   GAP_PASSES      ; 27  the wait for a next byte starts again
        movwf   cnt             ; 28
        PAD     2               ; 30
        RXEXIT

        if PPB == 6
start_n:
        movlw   low rx_post     ; 21
        movwf   rxpc            ; 22
        PAD     4               ; 26
        rrf     PORTA,w         ; 27  the start bit's sample
        rlf     hist,f          ; 28
        PAD     2               ; 30
        RXEXIT
        endif

; A bit is read twice; the pass after drops the byte when the reads differ
; (rx_wait). At 4800 bit/s the first read is the pass before's (rx_last, 35
; cycles earlier); at 9600 both are in this pass, 10 cycles apart, as a
; 104-cycle bit leaves no more room for the rate error.
data_n:
        movwf   early           ; 22  RA0 at 19
        movlw   low rx_wait     ; 23
        movwf   rxpc            ; 24
        rrf     PORTA,w         ; 25  C = RA0
        rrf     rxbyte,f        ; 26  least significant bit first; out: the marker
        rlf     stat,f          ; 27
        nop                     ; 28
        movf    PORTA,w         ; 29  the second read
        xorwf   early,f         ; 30  bit 0: the two reads differ
        RXEXIT

; Job steps continued (from cycle 7).
jstop:
        bcf     flags,F_STOP    ; 7
        movlw   low j_idle      ; 8
        btfsc   quiet,7         ; 9   the line was quiet since the last error
        movlw   low j_dec       ; 10
        movwf   jobpc           ; 11
        movlw   0x80 - QUIET    ; 12
        btfss   quiet,7         ; 13  not yet quiet: dropped, and the wait for
        movwf   quiet           ; 14  a quiet line starts again
        nop                     ; 15
        JOBEXIT

jdec:
        comf    rxdone,w        ; 7   undo the line's inversion
        movwf   tmp             ; 8
        andlw   0xF8            ; 9
        movlw   low j_chan      ; 10
        btfss   STATUS,Z        ; 11
        movlw   low j_pos       ; 12
        movwf   jobpc           ; 13
        PAD     2               ; 15
        JOBEXIT

jchan:
        JCHAN_SET tmp
        btfsc   cnt,7           ; 12  decoded after its position's time ran out
        bcf     flags,F_EXPECT  ; 13
        movlw   low j_idle      ; 14
        movwf   jobpc           ; 15
        JOBEXIT

        JSTORE  tmp, j_idle

        SLOT_STEPS

pg5:
        SLOT_PASSES ptmp
        movlw   low j_pg6       ; 13
        movwf   jobpc           ; 14
        nop                     ; 15
        JOBEXIT

        PG8_SLOT0
        PAD     4               ; 15
        JOBEXIT

; ---------------------------------------------------------------- page 3
; Position p -> (q - QMIN) | c << 5, where 175 + p = 7q + c, c = 1..7.
        org     0x300
postab:
        bsf     PCLATH,1        ; 9   PCLATH 3 for the jump below
        addwf   PCL,f           ; 10-11
p = 0
        while   p <= POS_HIGH
        if      p < POS_LOW
        retlw   0
        else
        retlw   (((PULSE_BASE + p - 1) / 7) - QMIN) | ((((PULSE_BASE + p - 1) % 7) + 1) << 5)
        endif
p += 1
        endw

        end

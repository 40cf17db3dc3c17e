; SPDX-License-Identifier: MIT
; Servo controller for the Quorvane board that finds the line's rate by
; itself: PIC16F84 at 4 MHz (1 us per instruction cycle), serial commands on
; RA0, servos #1 to #8 on RB0 to RB7. It takes 300, 1200, 2400, 4800 and 9600
; bit/s, 8N1; the fixed-rate images (quorvane-servo.asm, -fast.asm) stay for
; a board that is always run at one rate.
;
; Commands and pulses are as in the fixed images: a channel byte 0-7, then a
; position byte 25-225; position p gives a pulse of 1000 us + (p - 25) * 5 us
; every 20 ms (servo/pulse.h keeps the same mapping, pulseWidthUs). No
; command, no pulse; while the rate is being found, every output goes on as
; it was.
;
; Finding the rate. After power-up, and again after two errors (framing
; errors, false start bits, bytes that make no command) with no channel byte
; between them, the receiver measures. A framing error while a channel byte
; waits for its position is not counted: at the right rate that is a
; glitch on the line, at a wrong one the bytes around it make errors too.
;   - a start edge counts only after 128 low passes of the line (4.5 ms): a
;     floating or noisy line never starts a measurement, nor, at 2400 bit/s
;     and above, a burst joined part-way (its longest low run, a position of
;     127, is 7 bits);
;   - but a measurement that sees a fall 512 to 767 passes after its start
;     edge, where no rate's window lies, measures again from the next start
;     edge at once: at 300 bit/s a position's low runs pass for a quiet line,
;     and a knob held there leaves no other;
;   - and when the rate is lost after a lock that a channel byte confirmed
;     (the sender was there, and its rate changed), the board slides: it
;     measures from the next start edge at once, and after six edges with
;     no lock again from the last of them, until the next lock. A knob held
;     at the new rate leaves no quiet line, and its commands come back to
;     back. A lock still on probation (noise that got one, or a remembered
;     rate that was wrong) waits for a quiet line again: noise gets one lock
;     this way for each real loss of the rate;
;   - a measurement that is low for long after a rise (see dgr_n) has run
;     into the quiet gap after a command: the rise that ends the gap counts
;     as its sixth edge, so that sliding measures the next command from its
;     start edge (a knob stepped every 20 ms at 4800 or 9600 bit/s leaves
;     such gaps);
;   - from the start edge every pass is counted, and the count at each edge
;     is kept (six at most); each fall is judged by the jobs. A channel byte
;     has bits 3-7 at 0: on RA0 it is high from its start edge, with at most
;     four edges in its first 4.5 bits, until it falls into its stop bit
;     exactly 9 bits after the start edge. The rates are 3 << k passes a bit
;     (3, 6, 12, 24 and 96): the count at the fall lies in one rate's window
;     (9 bits at +-2.5 %, a pass either way), and no channel byte's earlier
;     fall lies in another rate's window. The count's high byte picks the
;     windows: 0 the fast rates', 3 the 300 bit/s one, and 1 and 2 none;
;   - a fall that is in no window from the start edge is judged again from
;     the first rise, when that came before it (the fast windows, the
;     count less the rise's): a measurement started inside a command, or
;     before a quiet gap, still finds the next command's start edge there;
;   - at a fall in a window the receiver is switched to that rate at once,
;     and then the edges before the fall are judged: one later than 4.5
;     bits after the edge the fall was judged from (in thirds of a bit)
;     makes no channel byte, and the lock is undone. The counts come in
;     order, so the last, the rise before the fall, stands for them all. At
;     300 bit/s the counts run past 255 and the edges are not judged;
;   - the measured command is not obeyed (its position goes to pdump): at
;     4800 and 9600 bit/s its position byte has begun before the decision,
;     and at every rate a first "command" after a quiet line may be noise
;     that passed every check. When that byte has begun, the receiver waits
;     it out to its stop bit, timed from the rise the measurement kept, and
;     stays in step with the bytes after it; the next command is obeyed. The
;     byte waited out was never sampled: it is dropped (hum that got a lock
;     at 300 bit/s once had it read as a channel byte 0);
;   - on probation until a channel byte comes: the measured command's
;     position is the one error allowed (it is not expected, and it may be
;     lost); one more, and the rate is measured again (noise that got a lock
;     makes errors at once);
;   - the jobs judge a fall when they come to it; when that is late (the
;     loop was preparing a servo's pulse), the falls that came meanwhile are
;     not judged. The one waiting is the channel byte's stop bit, or an
;     earlier fall whose next one comes later than the jobs can be late; so a
;     channel byte locks wherever in the frame it ends.
;
;
; Remembering the rate. The data EEPROM's byte 0 holds the rate the board
; last locked to: its TMR0 prescaler bits k (a bit is 3 << k passes) in the
; low half, their complement in the high half (9600 bit/s 0xF0, 4800 0xE1,
; 2400 0xD2, 1200 0xC3, 300 0xA5). A blank chip's 0xFF, a cleared 0x00 or a
; write cut short fails the check. At start-up a record that passes it is
; judged by the same jobs as a measured fall of 27 << k passes with no edges
; before it (a channel byte 0): the board starts locked, on probation, and
; the first command is obeyed. A command at another rate makes errors, and
; the rate is measured again; its bytes are dropped meanwhile.
;   The record is written when a whole command (a channel byte, then a
; position stored for it) has come at a rate it does not hold: once for
; each change of rate, never at start-up and never for a rate the board is
; still on probation at. One byte, so it is never half old and half new.
; A write takes the chip up to 10 ms, while the loop goes on; the next can
; come only after errors, a quiet line, a measurement and a whole command,
; longer than that. The PIC16F84 data sheet gives the data EEPROM
; 10,000,000 erase/write cycles, typical (its first page; the PIC16F84A's
; says the same): a change of rate a minute for 19 years.
;
; Locked, the receiver is close to the fixed images' (it reads each bit once,
; and its position window is the same at every rate):
;   - a byte counts only when its start bit is still high at its sample and
;     its stop bit is idle (low on RA0); a false start bit or a bad stop bit
;     is an error (a start bit low at a read before its sample is judged at
;     once: the errors of a faster stream come within a bit): nothing counts
;     until the line has been seen low in 12 bit times' worth of passes (at
;     most 127). A byte that makes no command is dropped;
;   - at 2400 bit/s and below the stop bit must also have been low at the
;     reads the receiver made in the last passes before its sample (those of
;     rxhalf's set bits: at most a quarter of a bit back). Commands at a
;     faster rate change the line within a bit; without this, a knob's
;     stream at 4800 bit/s framed as a command at 300, and at 9600 at 2400;
;   - a byte 0-7 always starts a command; a position counts only when it
;     starts within a bit time of its channel byte's stop bit (see
;     GAP_TICKS; at 9600 bit/s a few more when the jobs are busy), and only
;     in 25-225.
;
; Watchdog: on (servo-common.inc). The job that runs when nothing else is
; due clears it; it runs at least every few hundred us.
;
; Timing: the 35-cycle pass of servo-pass.inc, which has the pass's cycle
; map and the frame; a bit is 3 << k passes. A job chain runs at most ten
; passes without going back to j_idle, so that an event is never counted
; late by more than the shortest phase allows.
;
; Computed jumps: every target sits in page 1 (servo-pass.inc).

        #include "servo-common.inc"
        #include "servo-pass.inc"

; Passes per bit, the TMR0 prescaler and the rest are set at lock time
; (see "Finding the rate").
TMR0_PS equ     b'101'          ; 1:64 while the rate is being measured, as at 300 bit/s

; How long a channel byte waits for its position: the job that decodes the
; channel byte starts TMR0 at low j_chan (W there), and the wait ends at the
; GAP_TICKS-th overflow. An overflow is 256 counts, about 5 bit times, at
; every rate; from about 201 counts the wait is 11 bit times. A position sent
; right after its channel byte is decoded 10 bit times after it; one that
; starts more than a bit time (and the jobs' delay, up to 3 at 9600 bit/s)
; after the channel byte's stop bit is too late, as in the fixed images.
; The measured command's position gets one overflow more (TMR0 runs on).
GAP_TICKS equ   3
; quiet counts low passes of the line up to 0x80 (bit 7: quiet): after an
; error from 0x80 less 12 bit times (qinit); while measuring, from the last
; high read.
; Subtracted from p before dividing by 7: 7 QMIN + 1 - PULSE_BASE.
DIVOFF  equ     7 * QMIN + 1 - PULSE_BASE

; flags
F_STOP  equ     0       ; a stop bit was read, a fall is to be judged, or a
                        ; step waits: j_idle runs stopv
F_EXPECT equ    1       ; a channel byte came: the next byte is its position
F_GAPPH equ     2       ; the slot is in its gap (else in its pulse)
F_DET   equ     3       ; no rate yet: the receiver measures
F_ERR   equ     4       ; the byte in rxdone had a bad stop bit

; The measuring receiver keeps the count at each edge after the start edge
; here, one byte each (modulo 256), from FSR: falls in the 1st, 3rd and 5th
; places, rises between. Six edges and no lock: it starts again (rxre).
EBASE   equ     0x4A

        cblock
        pdump           ; where the measured command's position goes (channel 8)
        ppbm1           ; passes per bit less 1
        rxhalf          ; passes from the start edge's read to its sample, less 2
        rxfirst         ; the block after a start edge: rx_post or rx_start
        qinit           ; quiet's start after an error: 0x80 less 12 bit times
        optv            ; the rate's TMR0 prescaler bits (3 << them: passes a bit)
        errn            ; errors since the last channel byte
        plo, phi        ; passes since a measured start edge
        flo             ; the judged fall's count
        fptr            ; the place after the last fall's
        jfs             ; the place of the fall being judged
        fsave           ; FSR kept by a job while the receiver measures
        stopv           ; the step j_idle runs when F_STOP is set
        dstop           ; passes from a start edge to its stop bit's sample, less 2
        dmask           ; the division's 7 << k
        eopt            ; the rate in the EEPROM (optv's value), 0xFF: none
        rxre            ; how a measurement starts, from a start edge or after
                        ; six edges and no lock: rx_dwait (a quiet line
                        ; first) or, sliding, rx_dstart (see jslide)
        acnt            ; the count at the edge the fall is judged from: 0 the
                        ; start edge's, or the first rise's (see an)
        endc

        if      acnt >= EBASE - 1
        error   "registers run into the edges (EBASE - 1 must stay 0)"
        endif

; A rate window (a step in page 2): flo in lo..hi sends the jobs to yes,
; else to next; optv is the rate's prescaler ps.
WIN     macro   lo, hi, next, yes, ps
        movf    flo,w           ; 7
        addlw   256 - (lo)      ; 8
        addlw   256 - ((hi) - (lo) + 1) ; 9  carry: outside
        movlw   low next        ; 10
        btfss   STATUS,C        ; 11
        movlw   low yes         ; 12
        movwf   jobpc           ; 13
        movlw   ps              ; 14
        movwf   optv            ; 15
        JOBEXIT
        endm

        org     0
        goto    start

; Event passes (cycles in servo-pass.inc).

ev_idle:
        EV_BEGIN
        movf    rxhalf,w        ; 8   rx_start counts down from here
        movwf   rxwait          ; 9
        CELL    2
        movf    rxfirst,w       ; 12
        btfsc   hist,1          ; 13  low at the read but one
        movlw   low rx_idle     ; 14
        CELL    3
        btfss   hist,0          ; 17  and high at the last: a start edge
        movlw   low rx_idle     ; 18
        movwf   rxpc            ; 19
        CELL    4
        btfss   hist,0          ; 22
        incf    quiet,f         ; 23
ev_t24r:
        nop                     ; 24
ev_t25:
        EV_READ_END

ev_post:
        EV_BEGIN
        EV_POST_CHECK rx_wait
        movlw   (1 << F_ERR) | (1 << F_STOP) ; 18
        bcf     stat,0          ; 19
        CELL    4
        btfss   hist,0          ; 22
        iorwf   flags,f         ; 23  a false start: an error (jerr)
        decf    ppbm1,w         ; 24
        CELL    5
        movwf   rxwait          ; 27
        goto    ev_t30          ; 28-29, then cell 6 and the exit

ev_stop:
        EV_BEGIN
        EV_TO   rx_idle
        comf    rxbyte,w        ; 12  undo the line's inversion
        EV_STOP_READ
        movf    rxhalf,w        ; 19  the reads that must be low (see rx_stop)
        CELL    4
        iorlw   1               ; 22
        andwf   hist,w          ; 23
        addlw   0xFF            ; 24  C: one was high (no cell touches C)
        CELL    5
        btfsc   STATUS,C        ; 27
        bsf     flags,F_ERR     ; 28
        nop                     ; 29
        EV_END

ev_wait:
        EV_BEGIN
        EV_NEXT_BIT
        nop                     ; 14
        CELL    3
        decf    rxwait,f        ; 17
        btfsc   STATUS,Z        ; 18
        movwf   rxpc            ; 19
        CELL    4
        goto    ev_t24          ; 22-23, then the rest

ev_start:
        EV_BEGIN
        decf    rxwait,f        ; 8   Z: this pass's read is the sample
        movlw   low rx_post     ; 9
        CELL    2
        btfsc   STATUS,Z        ; 12
        movwf   rxpc            ; 13
        nop                     ; 14
        CELL    3
        btfss   hist,0          ; 17  low before the sample (see start_n)
        movwf   rxpc            ; 18
        nop                     ; 19
        CELL    4
        goto    ev_t24r         ; 22-23, then the rest as ev_idle's

ev_data:
        EV_BEGIN
        EV_TO   rx_wait
        movf    ppbm1,w         ; 12
        movwf   rxwait          ; 13
        nop                     ; 14
        CELL    3
        PAD     3               ; 19
        EV_DATA_BIT
        goto    ev_t29          ; 27-28, then the rest

; Shared ends of event passes.
ev_t24:
        nop                     ; 24
        CELL    5
        PAD     2               ; 27-28
ev_t29:
        nop                     ; 29
ev_t30:
        EV_END

ev_dgen:
        EV_BEGIN
        btfsc   TMR0,7          ; 8   long after the last rise: the coming
        bsf     FSR,1           ; 9   edge's place on by two (see dgr_n)
        CELL    2
        incf    plo,f           ; 12  the pass counts
        btfsc   STATUS,Z        ; 13
        incf    phi,f           ; 14
        CELL    3
        btfsc   phi,2           ; 17  1024 passes: a stale measurement, and
        bcf     rxpc,3          ; 18  rx_dl goes back to rx_dwait
        bcf     flags,F_ERR     ; 19  an error from before the measurement
                                ;     (the rate's last bytes) is stale
        CELL    4
        nop                     ; 22
        goto    ev_t25          ; 23-24, then the rest as ev_idle's

; The pass after a rise within a measurement (rx_dgr goes on here at 23).
; TMR0 (1:64 while measuring) counts from here. From 234 passes on (bit 7
; set, until 467) every event pass moves the place of the coming edge on by
; two when that is the fourth (low after the second fall) or the third
; (high after the first rise); bsf FSR,1 leaves the other places as they
; are (ev_dgen).
;   - Low that long after a rise is the quiet gap after a command: a
;     channel byte's second low run ends within 192 passes of its first
;     rise (at 300 bit/s). The rise that ends the gap becomes the sixth
;     edge, and the next command is measured from its start edge.
;   - Of channel bytes, only one at 300 bit/s is high that long after its
;     first rise, before its stop bit: the fall into the stop bit is kept in
;     the fifth place instead of the third, and judged the same (at 300
;     bit/s the edges before it are not judged).
dgr_n:
        movlw   low rx_dh       ; 23
        movwf   rxpc            ; 24
        incf    plo,f           ; 25
        clrf    TMR0            ; 26
        goto    dgr_rd          ; 27-28, then the read and the exit

; A job step's end after n cycles of nothing: goto xpadN at cycle 14 - N.
xpad4:  nop
xpad3:  nop
xpad2:  nop
xpad1:  nop
xpad0:  JOBEXIT

        STARTUP
        SLOT_START
        movlw   low j_j1
        movwf   stopv
        bsf     flags,F_DET     ; no rate yet
        movlw   low j_pg2
        movwf   jobpc
        movlw   low rx_dwait
        movwf   rxpc
        movwf   rxre
; A rate remembered in the data EEPROM is judged as if just measured: once
; slot 0 is prepared, the jobs lock to it, on probation (see "Remembering
; the rate"). A record that fails its check measures. (The reading only
; delays the first pass: the frame is the same.)
        decf    eopt,f          ; 0xFF: no rate, the first lock writes its own
        clrf    EEADR           ; (the only address: it stays)
        bsf     STATUS,RP0
        bsf     EECON1,RD
        bcf     STATUS,RP0
        swapf   EEDATA,w
        xorwf   EEDATA,w
        xorlw   0xFF            ; Z: each half the other's complement
        btfss   STATUS,Z
        goto    pass
        movf    EEDATA,w        ; k (4 and 6 to 15 name no rate: their count
                                ; lies in no window, and the receiver measures)
        andlw   0x0F
        movwf   eopt            ; the rate's k, as the lock will set optv
        movwf   tmp
        movlw   27              ; 9 bits at 9600 bit/s, then doubled k times
        movwf   EBASE           ; (phi: the high byte, 0 from the start-up)
        incf    tmp,f
eesh:   decfsz  tmp,f
        goto    eesh2           ; (page 0 is full)
        movlw   EBASE + 1
        movwf   fptr            ; the fall to judge
        movwf   FSR             ; where the receiver keeps its counts meanwhile
        bsf     flags,F_STOP
        movlw   low rx_dl       ; low since that fall: the lock waits for a start edge
        movwf   rxpc
        goto    pass



; ---------------------------------------------------------------- page 1
        org     0x100
        PASS_ENTRY

; Job steps: cycles 5-15, then JOBEXIT. A step names the next in jobpc; a
; one-word step goes on in page 2 at cycle 7. "decf jobpc" goes on at the
; word before the step, "incf jobpc" at the word after.

; Nothing else due (j_idle, in servo-pass.inc); W at 9 is the step for a byte.
        J_IDLE_TICK
        movf    stopv,w         ; 9   a byte, a fall to judge, or a step that waited
        J_IDLE_EV

; The next slot's position, read from pos[] with FSR kept for the receiver.
j_pg2b:
        CODEPAGE
        movf    FSR,w           ; 5
        movwf   fsave           ; 6
        movf    sidx,w          ; 7
        addlw   pos             ; 8
        movwf   FSR             ; 9
        movf    INDF,w          ; 10
        movwf   ptmp            ; 11
        movf    fsave,w         ; 12
        movwf   FSR             ; 13
        movlw   low j_pg3       ; 14
        movwf   jobpc           ; 15
        JOBEXIT

; The division's steps, one after the other (incf jobpc), then the pulse's
; passes and the cell's mask.
j_dv:   STEP    dv
j_pg5:  STEP    pg5
; The cell's mask, 1 << c = 2 << r, from the remainder r's three bits.
j_pg6:
        CODEPAGE
        movlw   2               ; 5
        btfsc   ptmp,0          ; 6
        movlw   4               ; 7
        movwf   nmask           ; 8
        bcf     STATUS,C        ; 9
        btfsc   ptmp,1          ; 10
        rlf     nmask,f         ; 11
        btfsc   ptmp,1          ; 12
        rlf     nmask,f         ; 13
        movlw   low j_pg6b      ; 14
        movwf   jobpc           ; 15
        JOBEXIT

; Judging a fall: its count, read with FSR kept for the receiver.
j_j3:   STEP    jj3
j_j1:
        CODEPAGE
        bcf     flags,F_STOP    ; 5
        movf    FSR,w           ; 6
        movwf   fsave           ; 7
        decf    fptr,w          ; 8
        movwf   FSR             ; 9
        movwf   jfs             ; 10  kept: the receiver may note later falls
        movf    INDF,w          ; 11
        movwf   flo             ; 12
        movf    fsave,w         ; 13
        movwf   FSR             ; 14
        decf    jobpc,f         ; 15  next: j_j3
        JOBEXIT

; One-word steps. Chains that go on with decf jobpc sit in reverse order.
j_ew1:  STEP    ew1
j_ew2:  STEP    ew2
j_ew3:  STEP    ew3             ; (goes on to j_tick2: idle)
j_tick2: STEP    jtick2
j_tick: STEP    jtick
j_store: STEP    jstore
j_pos:  STEP    jpos
j_pg3b: STEP    pg3b
j_pg3:  STEP    pg3
j_pg8:  STEP    pg8
j_pg6b: STEP    pg6b
j_pg2:  STEP    pg2
j_stop: STEP    jstop
j_dec:  STEP    jdec
        SLOT_JUMPS
j_err:  STEP    jerr
j_unlock: STEP    junlock
j_slide: STEP   jslide
; By the count's high byte (jj3): j_w2 + 0 to 3.
j_w2:   STEP    w2
        STEP    an              ; 256-511 passes: no window from the start edge
        STEP    jnext           ; 512-767: past the fast windows, short of 300
j_w4:   STEP    w4
        if      low j_w4 != low j_w2 + 3
        error   "the window entries must follow jj3's order"
        endif
j_w1:   STEP    w1
j_w3:   STEP    w3
j_w0:   STEP    w0
j_lm:   STEP    lmb
j_lb96: STEP    lma
j_la96: STEP    la96
j_lb48: STEP    lma
j_la48: STEP    la48
j_lb24: STEP    lma
j_la24: STEP    la24
j_lb12: STEP    lma
j_la12: STEP    la12
j_lb3:  STEP    lma
j_la3:  STEP    la3
j_ly:   STEP    ly
j_ewg:  STEP    ewg
j_cl:   STEP    cl
; The scaling steps by prescaler bits (optv), 0 needing none.
j_ct:
j_sh0:  STEP    ct
j_sh1:  STEP    shr
j_sh2:  STEP    shr
j_sh3:  STEP    shr
        STEP    shr             ; (k = 4 names no rate)
j_sh5:  STEP    shr             ; (300 bit/s: see ct)
j_fail: STEP    jfail
j_cd3:  STEP    cd3
j_cd2:  STEP    cd2
j_cd1:  STEP    cd1

; Receiver blocks (RX_BLOCK in servo-pass.inc).

; Waiting for a start bit: low at the last read but one, high at the last
; read is an edge. The line's low passes count towards quiet.
        RX_BLOCK rx_idle, ev_idle
        movf    rxfirst,w       ; 19  rx_post: this pass's read is the start bit's sample
        btfss   hist,1          ; 20  low at the read but one
        btfss   hist,0          ; 21  and high at the last: a start edge
        movlw   low rx_idle     ; 22
        movwf   rxpc            ; 23  (5 cycles on every path)
        btfss   hist,0          ; 24
        incf    quiet,f         ; 25
        nop                     ; 26
        rrf     PORTA,w         ; 27  C = RA0
        rlf     hist,f          ; 28
        movf    rxhalf,w        ; 29  rx_start counts down from here
        movwf   rxwait          ; 30
        RXEXIT

; The start bit's check: still high at its sample, or the byte is dropped.
        RX_BLOCK rx_post, ev_post
        RX_POST_CHECK rx_wait
        movlw   (1 << F_ERR) | (1 << F_STOP) ; 23
        btfss   hist,0          ; 24
        iorwf   flags,f         ; 25  a false start: an error (jerr)
        RX_MARK
        decf    ppbm1,w         ; 29
        movwf   rxwait          ; 30
        RXEXIT

; The stop bit, read at 19: high is a framing error or a break.
        RX_BLOCK rx_stop, ev_stop
        RX_STOP_READ
        movf    rxhalf,w        ; 24  the reads that must be low (see rx_wait)
        iorlw   1               ; 25
        andwf   hist,w          ; 26
        btfss   STATUS,Z        ; 27
        bsf     flags,F_ERR     ; 28  an error: the jobs count it, then wait for a quiet line
        comf    rxbyte,w        ; 29  undo the line's inversion
        movwf   rxdone          ; 30
        RXEXIT

; Measuring the rate (F_DET). A start edge counts only after 128 low
; passes (4.5 ms): on a noisy dead line nothing is measured, and the
; measured command can be obeyed. From the edge every pass counts; the count
; at each edge stays at FSR, and each fall is judged by the jobs. A
; measurement still waiting on a low line 1024 passes after its start edge
; can make no channel byte any more (the windows end at 880): the event pass
; sends rx_dl back to rx_dwait by clearing bit 3, which no other measuring
; block's address has, and the next start edge after a quiet line counts.
        RX_BLOCK rx_dwait, ev_dgen
        goto    dwait_n         ; 19-20

        RX_BLOCK rx_wait, ev_wait
        goto    wait_n          ; 19-20
        RX_BLOCK rx_start, ev_start
        goto    start_n         ; 19-20
        RX_BLOCK rx_data, ev_data
        goto    data_n          ; 19-20

; Low, until a read is high.
        RX_BLOCK rx_dl, ev_dgen
        goto    dl_n            ; 19-20
; The pass after the start edge.
        RX_BLOCK rx_dstart, ev_dgen
        goto    dstart_n        ; 19-20
; High, until a read is low.
        RX_BLOCK rx_dh, ev_dgen
        goto    dh_n            ; 19-20
; The pass after a fall: its count is kept, the jobs judge it.
        RX_BLOCK rx_dgf, ev_dgen
        goto    dgf_n           ; 19-20
; The pass after a rise. After six edges the next measurement starts (from
; this rise, sliding) and counts from 1 already here, its sixth place from 0:
; a lock judged at the fifth edge, which lma reads with plo, reads both in
; the same frame whether it reads them before or after dstart_n. A fall
; still waiting to be judged becomes that fifth edge: an earlier one's
; rise would be read in the old frame against plo in the new.
        RX_BLOCK rx_dgr, ev_dgen
        incf    FSR,f           ; 19  the rise's count stays behind
        btfss   FSR,4           ; 20  six edges and no lock:
        goto    dgr_n           ; 21-22
        clrf    plo             ; 22
        incf    plo,f           ; 23
        clrf    EBASE + 5       ; 24
        movlw   EBASE + 5       ; 25  a waiting fall is the fifth edge's (fptr:
        movwf   fptr            ; 26  the place after it; else unused)
        movf    rxre,w          ; 27  wait for a quiet line, or measure from
        movwf   rxpc            ; 28  this rise (see jslide)
dgr_rd: rrf     PORTA,w         ; 29
        rlf     hist,f          ; 30
; A receiver block's end: goto rxpad0 at 29.
rxpad0: RXEXIT
        if      EBASE + 6 != 0x50
        error   "the sixth edge's place must be the last below FSR bit 4"
        endif
        if      low rx_dh != (low rx_dstart | 2)
        error   "rx_dh must be rx_dstart with bit 1 set"
        endif
        if      low rx_dl != (low rx_dwait | 8) || (low rx_dstart & 8) || (low rx_dh & 8) || (low rx_dgf & 8) || (low rx_dgr & 8) || (low rx_idle & 8)
        error   "of the measuring blocks (and rx_idle) only rx_dl may have bit 3 set, and be rx_dwait with it"
        endif
; The channel byte's step, placed for the count its address starts TMR0 at
; (see GAP_TICKS).
j_chan: STEP    jchan
        if      low j_chan < 0xC4 || low j_chan > 0xD0
        error   "j_chan must sit where TMR0's start gives a wait of 11 bit times"
        endif
; Job steps that fit here (from cycle 7).
; Not a channel byte after all, or the rate is wrong: measure again, from a
; quiet line or, sliding, at once (see jslide).
jfail:
        movf    rxre,w          ; 7   the next start edge goes on to rxre:
        movwf   rxfirst         ; 8   rx_dwait (a quiet line first: quiet was
        movlw   low j_j1        ; 9   cleared), or, sliding, rx_dstart
        movwf   stopv           ; 10
; From the next start edge on, to rxfirst (jnext comes in here at cycle 11).
jrestart:
        bcf     flags,F_STOP    ; 11
        movlw   low rx_idle     ; 12
        movwf   rxpc            ; 13
; A job step's end with j_idle next: goto xidle at cycle 12.
xidle:
        movlw   low j_idle      ; 14
        movwf   jobpc           ; 15
        JOBEXIT

cd2:
        movf    optv,w          ; 7
        iorlw   0x80            ; 8   no pull-ups
        bsf     STATUS,RP0      ; 9
        movwf   OPTION_REG      ; 10
        bcf     STATUS,RP0      ; 11
        bcf     flags,F_DET     ; 12
        decf    jobpc,f         ; 13  next: j_cd3
        goto    xpad0           ; then the exit
; Halves the count; the step entry before it comes next (j_sh1 goes
; on to j_ct).
shr:
        bcf     STATUS,C        ; 7
        rrf     tmp,f           ; 8
        decf    jobpc,f         ; 9
        goto    xpad4           ; then the exit

; A fall 512 to 767 passes after the start edge: that edge began no
; channel byte at any rate. Measure again from the next start edge, quiet
; line or not (at 300 bit/s a position's low runs pass for a quiet line, and
; a held key leaves no other).
jnext:
        movlw   low rx_dstart   ; 7
        movwf   rxfirst         ; 8
        goto    jrestart        ; 9-10 (stopv is j_j1 while measuring)

; Two errors without a channel byte between them: the rate is wrong,
; measure it again.
jtick2:
        movlw   low j_idle      ; 7
        btfsc   errn,1          ; 8
        movlw   low j_slide     ; 9
        movwf   jobpc           ; 10
        goto    xpad3           ; then the exit

; Two errors unlock the rate. When the lock had ended its probation (a
; channel byte came at it), a sender was there and its rate changed: under a
; held key the line is never quiet, so the board measures at once and, after
; six edges with no lock, again from the last of them, until it locks.
; Otherwise (on probation: a remembered rate that was wrong, or noise that
; got a lock) it waits for a quiet line, as at start-up.
jslide:
        movlw   low rx_dwait    ; 7
        btfss   errn,7          ; 8
        movlw   low rx_dstart   ; 9
        movwf   rxre            ; 10
        movlw   low j_unlock    ; 11
        movwf   jobpc           ; 12
        clrf    quiet           ; 13  (see jfail)
        goto    xpad0           ; then the exit

; No window from the start edge: the fall is judged again from the first
; rise, when it came before the fall (a channel byte's start edge that came
; after the measurement's: under a held key the line is never quiet long
; enough to start one at a command). Once: acnt is 0 only after the start
; edge's miss. Also 256-511 passes after the start edge, where it has no
; window.
j_an:   STEP    an
an:
        movf    acnt,f          ; 7   Z: the start edge's miss
        movlw   low j_an2       ; 8
        movwf   jobpc           ; 9
        btfsc   STATUS,Z        ; 10
        btfss   jfs,2           ; 11  jfs bit 2: the second fall or later
        goto    xidle           ; 12-13, then j_idle and the exit
        goto    xpad1           ; 13-14, then the exit

; The windows again, from the rise; the slot's event first, when one has
; begun a phase (a job chain runs at most ten passes).
j_an2:
        CODEPAGE
        movf    EBASE + 1,w     ; 5   the first rise's count
        movwf   acnt            ; 6
        subwf   flo,f           ; 7   the fall's count from the rise
        movlw   low j_w2        ; 8
        btfsc   scnt,7          ; 9
        movlw   low j_idle      ; 10
        movwf   jobpc           ; 11
        goto    xpad2           ; 12-13, then the exit

; ---------------------------------------------------------------- page 2
        org     0x200

; Receiver blocks continued (from cycle 21).

wait_n:
        RX_NEXT_BIT
        decf    rxwait,f        ; 24
        btfsc   STATUS,Z        ; 25
        movwf   rxpc            ; 26
        rrf     PORTA,w         ; 27  read for the stop bit's check
        rlf     hist,f          ; 28
        goto    rxpad0          ; 29-30, then the exit

; A start bit low at a read before its sample is a false start: rx_post
; judges this pass's read at once instead (high again: a glitch, and the
; byte is sampled from here). A stream at a faster rate than the lock's has
; its errors within a bit, not at the next stop bit: at 300 bit/s a byte
; spans several commands at 4800.
start_n:
        movlw   low rx_post     ; 21
        decf    rxwait,f        ; 22
        btfsc   STATUS,Z        ; 23
        movwf   rxpc            ; 24  this pass's read is the start bit's sample
        btfss   hist,0          ; 25  low at the last read
        movwf   rxpc            ; 26
        rrf     PORTA,w         ; 27
        rlf     hist,f          ; 28
        goto    rxpad0          ; 29-30, then the exit

data_n:
        nop                     ; 21
        rrf     PORTA,w         ; 22  C = RA0
        rrf     rxbyte,f        ; 23  least significant bit first; out: the marker
        rlf     stat,f          ; 24
        movlw   low rx_wait     ; 25
        movwf   rxpc            ; 26
        movf    ppbm1,w         ; 27
        movwf   rxwait          ; 28
        goto    rxpad0          ; 29-30, then the exit

dwait_n:
        movlw   low rx_dstart   ; 21
        btfsc   hist,0          ; 22  high at the last read
        btfss   quiet,7         ; 23  after a quiet line: a start edge
        movlw   low rx_dwait    ; 24
        movwf   rxpc            ; 25
        incf    quiet,f         ; 26  low passes in a row (held below 0xFF by pg8)
        btfsc   hist,0          ; 27
        clrf    quiet           ; 28
        rrf     PORTA,w         ; 29
        rlf     hist,f          ; 30
        RXEXIT

; The event pass does not look for a start edge: when one came between the
; edge's first high read and this pass, the read two before is high already,
; and the pass it held the start back counts too.
dstart_n:
        movlw   1               ; 21  this pass counts
        btfsc   hist,2          ; 22
        movlw   2               ; 23
        movwf   plo             ; 24
        clrf    phi             ; 25
        movlw   EBASE           ; 26
        movwf   FSR             ; 27
        bsf     rxpc,1          ; 28  rx_dh
        rrf     PORTA,w         ; 29
        rlf     hist,f          ; 30
        RXEXIT

dh_n:
        incf    plo,f           ; 21
        btfsc   STATUS,Z        ; 22
        incf    phi,f           ; 23
        movf    plo,w           ; 24
        movwf   INDF            ; 25  the count so far: at a fall it stays
        movlw   low rx_dgf      ; 26
        btfss   hist,0          ; 27  low at the last read: a fall
        movwf   rxpc            ; 28
        rrf     PORTA,w         ; 29
        rlf     hist,f          ; 30
        RXEXIT

dgf_n:
        incf    FSR,f           ; 21  the fall's count stays behind
        movf    FSR,w           ; 22
        btfss   flags,F_STOP    ; 23  a fall the jobs have not judged yet keeps
        movwf   fptr            ; 24  its place: this one is not judged
        incf    plo,f           ; 25  (a carry here is lost: that measurement fails)
        bsf     flags,F_STOP    ; 26  the jobs judge the fall
        movlw   low rx_dl       ; 27
        movwf   rxpc            ; 28
        rrf     PORTA,w         ; 29
        rlf     hist,f          ; 30
        RXEXIT

dl_n:
        incf    plo,f           ; 21
        btfsc   STATUS,Z        ; 22
        incf    phi,f           ; 23
        movf    plo,w           ; 24
        movwf   INDF            ; 25  the count so far: at a rise it stays
        movlw   low rx_dgr      ; 26
        btfsc   hist,0          ; 27  high at the last read: a rise
        movwf   rxpc            ; 28
        rrf     PORTA,w         ; 29
        rlf     hist,f          ; 30
        RXEXIT

; Job steps continued (from cycle 7).

; The measured command is not obeyed (at 4800 and 9600 bit/s its position
; byte has begun before the lock); the bytes after it count at once.
cd3:
        movlw   0x80            ; 7
        movwf   quiet           ; 8
        movlw   low j_stop      ; 9
        movwf   stopv           ; 10
        bsf     errn,7          ; 11  on probation: errn 0x80. The measured
                                ;     command's position is one error (it is
                                ;     not expected); one more, and the rate is
                                ;     measured again, until a channel byte comes
        goto    xidle           ; then j_idle and the exit

; Locked: the channel byte counts, its position may follow.
cd1:
        movlw   8               ; 7   the measured command's position is taken,
        movwf   chan            ; 8   not obeyed: it goes to pdump
        movlw   GAP_TICKS + 1   ; 9
        movwf   gap             ; 10
        bcf     INTCON,T0IF     ; 11
        decf    jobpc,f         ; 12  next: j_cd2
        goto    xpad1           ; then the exit

; A byte (locked): a framing error, or one that counts if the line was quiet
; since the last error.
jstop:
        bcf     flags,F_STOP    ; 7
        movlw   low j_idle      ; 8   dropped unless the line was quiet since the last error
        btfsc   quiet,7         ; 9
        movlw   low j_dec       ; 10
        btfsc   flags,F_ERR     ; 11
        movlw   low j_err       ; 12
        movwf   jobpc           ; 13
        goto    xpad0           ; then the exit

; A byte 0-7 is a channel byte; another is a position if a channel byte
; waits for it. A byte that makes no command is dropped, and counts against
; the rate; the command after it counts (a held key's commands come a few
; bits apart).
jdec:
        movf    rxdone,w        ; 7
        andlw   0xF8            ; 8
        movlw   low j_chan      ; 9
        btfss   STATUS,Z        ; 10
        movlw   low j_pos       ; 11
        movwf   jobpc           ; 12
        btfss   flags,F_EXPECT  ; 13  a byte nothing waits for: a wrong rate?
        incf    errn,f          ; 14
        movwf   TMR0            ; 15  a channel byte's wait starts here, at low j_chan
        JOBEXIT

jchan:
        JCHAN_SET rxdone
        bcf     INTCON,T0IF     ; 12  the wait counts whole overflows from here
        movlw   low j_idle      ; 13
        movwf   jobpc           ; 14
        clrf    errn            ; 15  a channel byte: the rate holds
        JOBEXIT

; A position byte: in range, or dropped.
jpos:
        movlw   POS_HIGH + 1    ; 7
        subwf   rxdone,w        ; 8   C when above POS_HIGH
        btfsc   STATUS,C        ; 9
        bcf     flags,F_EXPECT  ; 10
        movlw   POS_LOW         ; 11
        subwf   rxdone,w        ; 12  no C when below POS_LOW
        btfss   STATUS,C        ; 13
        bcf     flags,F_EXPECT  ; 14
        decf    jobpc,f         ; 15  next: j_store
        JOBEXIT

        JSTORE  rxdone, j_ewg

; A TMR0 overflow: a channel byte's wait runs out; after an error no channel
; byte waits.
jtick:
        bcf     INTCON,T0IF     ; 7
        decf    gap,f           ; 8
        btfsc   STATUS,Z        ; 9
        bcf     flags,F_EXPECT  ; 10  too late for a position now
        btfss   quiet,7         ; 11
        bcf     flags,F_EXPECT  ; 12
        decf    jobpc,f         ; 13  next: j_tick2
        goto    xpad0           ; then the exit

        SLOT_STEPS

; The next slot: its index and pin.
pg2:
        incf    sidx,w          ; 7
        andlw   7               ; 8
        movwf   sidx            ; 9
        rlf     pbit,w          ; 10
        rlf     pbit,f          ; 11  next servo's bit, RB7 wraps to RB0
        movlw   low j_pg2b      ; 12
        movwf   jobpc           ; 13
        movlw   7 << 4          ; 14  the division's first step
        movwf   dmask           ; 15
        JOBEXIT

pg3:
        movf    ptmp,w          ; 7
        btfss   STATUS,Z        ; 8
        movf    pbit,w          ; 9   no command yet: W stays 0, the pin stays low
        movwf   nbit            ; 10
        movf    ptmp,w          ; 11
        btfsc   STATUS,Z        ; 12
        movlw   SILENT_POS      ; 13  a silent servo's slot still takes its time
        movwf   ptmp            ; 14
        decf    jobpc,f         ; 15  next: j_pg3b
        JOBEXIT

; p - DIVOFF (3 to 203) divided by 7: the quotient in nq, the remainder in
; ptmp.
pg3b:
        movlw   256 - DIVOFF    ; 7
        addwf   ptmp,f          ; 8   p - DIVOFF = 7 (q - QMIN) + c - 1
        movlw   1               ; 9
        movwf   nq              ; 10
        movlw   low j_dv        ; 11
        movwf   jobpc           ; 12
        goto    xpad1           ; then the exit

; One step of the division a pass, 7 << 4 down to 7: nq's marker bit 0 has
; reached bit 5 after the fifth.
dv:
        movf    dmask,w         ; 7
        subwf   ptmp,w          ; 8   C: it fits
        btfsc   STATUS,C        ; 9
        movwf   ptmp            ; 10
        rlf     nq,f            ; 11  the quotient's bit (C is 0 after: nq < 64)
        rrf     dmask,f         ; 12
        movlw   low j_pg5       ; 13
        btfsc   nq,5            ; 14
        movwf   jobpc           ; 15
        JOBEXIT

pg5:
        SLOT_PASSES nq
        incf    jobpc,f         ; 13  next: j_pg6
        goto    xpad0           ; then the exit

pg6b:
        btfsc   ptmp,2          ; 7
        swapf   nmask,f         ; 8   r >= 4: four places up
        movlw   3               ; 9
        subwf   sidx,w          ; 10  C when the slot is 3 or later
        btfss   STATUS,C        ; 11
        incf    ng,f            ; 12  slots 0-2 are a pass longer
        decf    jobpc,f         ; 13  next: j_pg8
        movlw   low pass_h2     ; 14
        movwf   nexit           ; 15
        JOBEXIT

        PG8_SLOT0
        movlw   0x80            ; 12  a quiet line's count held from running
        btfsc   quiet,7         ; 13  over, once a slot
        movwf   quiet           ; 14
        nop                     ; 15
        JOBEXIT

; A framing error: wait for a quiet line, and count it against the rate.
; The next step is jtick2's: a second error makes the board measure again at
; once, before a channel byte could end probation or clear the count.
jerr:
        bcf     flags,F_ERR     ; 7
        movf    qinit,w         ; 8
        movwf   quiet           ; 9
        btfss   flags,F_EXPECT  ; 10  (a position hit: not counted)
        incf    errn,f          ; 11
        movlw   low j_tick2     ; 12
        movwf   jobpc           ; 13
        goto    xpad0           ; then the exit

; The rate is wrong: measure it again.
junlock:
        movlw   0x80 | TMR0_PS  ; 7
        bsf     STATUS,RP0      ; 8
        movwf   OPTION_REG      ; 9
        bcf     STATUS,RP0      ; 10
        bsf     flags,F_DET     ; 11
        bcf     flags,F_EXPECT  ; 12
        clrf    errn            ; 13
        movlw   low j_fail      ; 14
        movwf   jobpc           ; 15
        JOBEXIT

; Judging a fall (see "Finding the rate" in the header). The high byte of
; the count is read now: it moves on only every 256 passes.
jj3:
        movf    phi,w           ; 7   under 256 passes: the fast rates, 2400
        andlw   3               ; 8   first; 768-1023: 300 bit/s; between: no
        addlw   low j_w2        ; 9   window (from 512 none can come: measure
        movwf   jobpc           ; 10  again). 1024 and more wrap round.
        movlw   low rx_start    ; 11  after a start edge (9600 bit/s: rx_post)
        movwf   rxfirst         ; 12
        movlw   0x80 - 36       ; 13  quiet's start at 9600 bit/s (the others:
        movwf   qinit           ; 14  their LOCKA)
        clrf    acnt            ; 15  judged from the start edge first
        JOBEXIT

; The windows, 2400 bit/s first (the shortest time to lock within the stop
; bit), 1200 last. Each also sets its rate's TMR0 prescaler bits (an
; overflow is about 5 bit times), which name the rate from here on: a bit is
; 3 << them passes.
w2:     WIN     104, 111, j_w1, j_la24, 2
w1:     WIN     52, 56, j_w0, j_la48, 1
w0:     WIN     26, 29, j_w3, j_la96, 0
w3:     WIN     208, 221, j_an, j_la12, 3
w4:     WIN     835 - 768, 880 - 768, j_idle, j_la3, 5

; A rate found: the receiver's figures for it, then lmb.
; p passes a bit; h = (p - 1) / 2 - 1: passes from a start edge's first high
; read to the start bit's sample, less 1; q: quiet's start after an error,
; 12 bit times or at most 127 passes. At 300 bit/s h is 50, not 46: the
; samples come 4 passes after the middle of each bit (still within a bit
; at +-2 % to the stop bit), so that a high run of exactly half a bit, two
; bits at 1200 or four at 2400, fails the start bit's check (see start_n):
; a knob turned at one of those rates unlocks the board a byte sooner.
LOCKA   macro   p, h, q
        movlw   (p) - 1         ; 7
        movwf   ppbm1           ; 8
        movlw   h               ; 9
        movwf   rxhalf          ; 10
        if      (h) == 0
        movlw   low rx_post     ; 11  (quiet's start: set in jj3)
        movwf   rxfirst         ; 12
        else
        movlw   q               ; 11  (rxfirst: rx_start, set in jj3)
        movwf   qinit           ; 12
        endif
        if      (h) + 9 * (p) - 2 > 255
        decf    jobpc,f         ; 13  next: lma, through the word before (the
        goto    xpad0           ;     switch comes long before the stop bit)
        else
        movlw   (h) + 9 * (p) - 2 ; 13
        movwf   dstop           ; 14
        decf    jobpc,f         ; 15  next: lma, through the word before
        JOBEXIT
        endif
        endm

la96:   LOCKA   3, 0, 0x80 - 36
la48:   LOCKA   6, 1, 0x80 - 72
la24:   LOCKA   12, 4, 1
la12:   LOCKA   24, 10, 1
la3:    LOCKA   96, 50, 1

; The receiver switched to the rate found. Still low since the judged fall,
; it waits for the position's start edge. Else the position byte has begun
; unseen (at 4800 and 9600 bit/s always): the receiver waits out that byte to
; its stop bit (stat bit 0 is set), and stays in step with the bytes after
; it. lma: the passes left to that stop bit's sample, from the count at the
; rise kept after the fall (the count now, while still low): dstop, h + 9p - 2,
; less the passes since.
lma:
        incf    jfs,w           ; 7
        movwf   FSR             ; 8   (the receiver is done with it)
        movf    INDF,w          ; 9
        subwf   plo,w           ; 10  passes since the rise
        movwf   tmp             ; 11  (for lmb)
        subwf   dstop,w         ; 12
        movwf   rxwait          ; 13
        movlw   low j_lm        ; 14
        movwf   jobpc           ; 15
        JOBEXIT
; Still low since the judged fall: the receiver is in rx_dl (the only
; measuring block with bit 3) and lma found it still counting the place after
; that fall (a pass behind at most: an event pass counts without keeping the
; count). In rx_dl after a later fall (the jobs were late, or the
; measurement went on past the command), the position has begun.
lmb:
        movf    tmp,w           ; 7
        andlw   0xFE            ; 8   Z: a pass at most since the place after the fall
        movlw   low rx_idle     ; 9
        btfsc   rxpc,3          ; 10
        btfss   STATUS,Z        ; 11
        movlw   low rx_wait     ; 12
        movwf   rxpc            ; 13
        movlw   low j_ly        ; 14
        movwf   jobpc           ; 15
        JOBEXIT

; The receiver is switched; the channel byte's edges are judged next, after
; a step of j_idle.
ly:
        movlw   low j_cl        ; 7
        movwf   stopv           ; 8
        bsf     flags,F_STOP    ; 9
        clrf    rxbyte          ; 10  a byte waited out was never sampled: it
                                ;     reads 0xFF, a position out of range
        bsf     stat,0          ; 11  for rx_wait: the eighth bit is in, the
                                ;     stop bit next
        goto    xidle           ; then j_idle and the exit

; The last edge before the fall, a rise: its count, scaled for the rate.
; The counts come in order, so when it lies within 4.5 bits so do the edges
; before it. With none (channel 0) it reads EBASE - 1, which holds 0.
cl:
        bcf     flags,F_STOP    ; 7
        decf    jfs,w           ; 8
        movwf   FSR             ; 9   (the receiver is done with it)
        movf    acnt,w          ; 10
        subwf   INDF,w          ; 11  from the edge the fall was judged from
        movwf   tmp             ; 12
        movf    optv,w          ; 13
        addlw   low j_sh0       ; 14  the scaling step for the rate
        movwf   jobpc           ; 15
        JOBEXIT

; Scaled to thirds of a bit (3 passes a bit at 9600 bit/s): a channel
; byte's edges before its high run come within 4.5 bits, at 13 at most. At
; 300 bit/s the counts run past 255 and are not judged: five halvings leave
; less than 14.
ct:
        movf    tmp,w           ; 7
        addlw   256 - 14        ; 8   C: later than 4.5 bits, no channel byte
        movlw   low j_cd1       ; 9
        btfsc   STATUS,C        ; 10
        movlw   low j_fail      ; 11
        movwf   jobpc           ; 12
        clrf    quiet           ; 13  (see jfail)
        goto    xpad0           ; then the exit



; Remembering the rate (see the header). After a position byte, with FSR at
; its servo's entry (jstore): a whole command came if it was stored, and not
; for the measured command (channel 8). The steps run straight on.
ewg:
        movf    INDF,w          ; 7
        xorwf   rxdone,w        ; 8   Z: the servo has this position now
        btfsc   chan,3          ; 9   the measured command's: not yet
        bcf     STATUS,Z        ; 10
        movlw   low j_tick2     ; 11  else the byte may have been the second error
        btfsc   STATUS,Z        ; 12
        movlw   low j_ew1       ; 13
        movwf   jobpc           ; 14
        nop                     ; 15
        JOBEXIT

; Only when the EEPROM holds another rate.
ew1:
        movf    optv,w          ; 7
        xorwf   eopt,w          ; 8   Z: it holds this one
        movlw   low j_idle      ; 9
        btfss   STATUS,Z        ; 10
        movlw   low j_ew2       ; 11
        movwf   jobpc           ; 12
        movf    optv,w          ; 13
        movwf   eopt            ; 14
        nop                     ; 15
        JOBEXIT

; The record, k and its complement above, into EEDATA (EEADR stays 0).
ew2:
        swapf   optv,w          ; 7
        xorlw   0xF0            ; 8
        iorwf   optv,w          ; 9
        movwf   EEDATA          ; 10
        bsf     STATUS,RP0      ; 11
        bsf     EECON1,WREN     ; 12
        bcf     STATUS,RP0      ; 13
        incf    jobpc,f         ; 14  next: j_ew3
        nop                     ; 15
        JOBEXIT

; The write: the chip's unlock sequence, unbroken, then writes disabled
; again (the write goes on).
ew3:
        bsf     STATUS,RP0      ; 7
        movlw   0x55            ; 8
        movwf   EECON2          ; 9
        movlw   0xAA            ; 10
        movwf   EECON2          ; 11
        bsf     EECON1,WR       ; 12
        bcf     EECON1,WREN     ; 13
        bcf     STATUS,RP0      ; 14
        incf    jobpc,f         ; 15  next: j_tick2, which goes idle
        JOBEXIT

; The start-up's EEPROM record, doubled k times (see eesh).
eesh2:  bcf     STATUS,C
        rlf     EBASE,f
        rlf     phi,f
        goto    eesh

; The last word stays empty: gpsim, unlike the chip, does not wrap the
; program counter from it to 0, and a computed jump there would stop it.
        if      $ > 0x3FF
        error   "the image must leave its last word empty"
        endif
        end

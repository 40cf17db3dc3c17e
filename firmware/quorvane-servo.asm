; SPDX-License-Identifier: MIT
; Servo controller for the Quorvane board: PIC16F84 at 4 MHz (1 us per
; instruction cycle), serial commands on RA0, servos #1 to #8 on RB0 to RB7.
;
; Commands: a channel byte 0-7, then a position byte 25-225. Position p gives
; a pulse of 1000 us + (p - 25) * 5 us once every 20 ms; the program keeps the
; same mapping in servo/pulse.h (pulseWidthUs). A servo that has had no
; command gets no pulse.
;
; What the receiver accepts (anything else is dropped, and with it a channel
; byte still waiting for its position):
;   - a byte counts only when its start bit is still high at its middle, its
;     stop bit is idle (low on RA0), and each of its ten bits read the same
;     twice, 23 cycles apart, at 300 and 1200 bit/s three times over about
;     105 cycles (a floating, unplugged line fails this);
;   - after a byte that went wrong, nothing counts until the line has been
;     idle for about a character (QUIET_OVERFLOWS): noise is rarely that
;     quiet. A byte that made no command (a byte above 7 with no channel
;     byte waiting, a position out of range or too late) is only dropped;
;   - a byte 0-7 always starts a new command;
;   - a position counts only right after its channel byte: its start bit must
;     begin within GAP_BITS bit times (1 at 300, 10 at 1200, 6 at 2400 bit/s)
;     of the end of the channel byte's stop bit (GAP_TICKS ticks of the loop, counted from the channel byte's
;     decoding);
;   - a position outside POS_LOW..POS_HIGH is dropped.
; A break (the line held at the start-bit level) is a framing error.
;
; Line rate: BAUD, 8N1, chosen at build time (gpasm -D BAUD=1200): 300, 1200
; or 2400. The board and the program must use the same rate.
; RA0 hangs on the PC's transmit line through 22k alone: the clamp diodes turn
; RS-232 levels into logic levels, inverted. Idle (mark) reads low, a start bit
; high, a 1 data bit low. An unplugged cable leaves RA0 floating; the checks
; above keep that noise from moving servos (a 100k resistor from RA0 to ground
; quiets it further, but nothing here relies on one).
;
; Watchdog: on, with no prescaler (about 18 ms, 7 ms at worst). Every tick
; runs exactly one job, and every job's path has one clrwdt, so a program
; counter knocked off the loop ends in a reset: the chip starts again with
; every servo silent instead of holding a pin high.
;
; Timing. There is no UART and RA0 has no interrupt, so one loop does
; everything: every pass ("tick") takes 80 cycles plus a stretch of 0, 5, 10
; or 15 cycles, whatever path it takes, and PORTB is written at the same
; point of every tick. A pulse or a gap is a whole number of ticks, so its
; width is exact to the cycle: u units of 5 us are u/16 ticks with u%16 units
; of stretch spread over the first ticks, at most three a tick.
; Each servo owns a slot of 2500 us, pulse then gap, so the frame is 20000 us
; whatever the positions are. A pulse's position is read when the slot before
; it prepares it, so a new command shows from the servo's next pulse on.
;
; Cycle map of a tick (cycles counted from its first instruction):
;    1-2   PORTB written: the only write to the servo pins
;    3-15  stretch: 5e more cycles, e = 0..3, from here on add 5e
;   16-24  phase count-down; at a phase's end the prepared one takes over
;   25-41  receiver: RA0 read at 25, start edge or "sample due" test
;   42-47  job dispatch, the most urgent job first
;   48-80  the job, 33 cycles on every path, clrwdt among them:
;          sample (RA0 read again at 48) > decode > prepare next phase > none
;
; The receiver looks for the start bit's rising edge and then samples each
; bit when TMR0 passes the bit's target time. TMR0 runs at BAUD * 104.17
; counts a second (prescaler TMR0_PS), so a bit is BIT/256 = 104.17 counts at
; every rate and the rate is that one prescaler setting. The targets are kept
; in 1/256 counts so the bit time holds over a byte, and TMR0 runs on whatever
; the loop does. The edge is seen up to one tick late and a sample comes up
; to one tick after its target; with the mean of both taken off, a sample
; lies within one tick (95 us) of the bit's middle. That leaves room for a
; 2 % rate error over a byte at 300, 1200 and 2400 bit/s. At 4800 bit/s
; (208 us a bit) it does not, and faster rates cannot be met by a tick this
; long, so those rates are refused here: quorvane-servo-fast.asm has them.
;
; Computed jumps ("addwf PCL,f") land at PCLATH:(PCL + W). PCL is only the
; low 8 bits: an addition does not carry into the page, so every jump table
; must sit inside one 256-word page. PCLATH is 0 from reset and never
; written, so every table sits in page 0 (words 0-255); JUMPTABLE checks
; each one. goto and call carry 11 address bits and reach all 1K words.

        #include "servo-common.inc"

        ifndef BAUD
        #define BAUD 1200
        endif
        if BAUD > 9600
        error   "Rates above 9600 bit/s cannot work: a 19200 bit is 52 cycles, nothing fits beside the pulses"
        endif
        if BAUD == 4800 || BAUD == 9600
        error   "4800 and 9600 bit/s: assemble quorvane-servo-fast.asm; this receiver samples within 95 us of a bit's middle, too coarse for them"
        endif

; Cycles per TMR0 count (the prescaler), chosen so a bit is 104.17 counts.
        if BAUD == 300
TMR0_K  equ     32
TMR0_PS equ     b'100'
        else
        if BAUD == 1200
TMR0_K  equ     8
TMR0_PS equ     b'010'
        else
        if BAUD == 2400
TMR0_K  equ     4
TMR0_PS equ     b'001'
        else
        error   "BAUD must be 300, 1200 or 2400"
        endif
        endif
        endif

; One bit in TMR0 counts times 256: 1000000 / BAUD cycles / TMR0_K.
BIT     equ     (256000000 / TMR0_K + BAUD / 2) / BAUD
; The first sample (the start bit's middle), counted from the TMR0 read after
; the edge was seen. The edge came half a tick before that read on average,
; and a sample lands half a tick after its target on average, plus the fixed
; distances between RA0 reads and TMR0 reads in the tick: 108 cycles in all.
; A sample is two reads 23 cycles apart (receiver, then job); aiming at
; their mean takes MEAN off. At 300 and 1200 bit/s the receiver's read a
; tick before counts too (READS 3): three reads over about 105 cycles, which
; catch a line that toggles slowly near the sample; at 2400 bit/s a bit is
; too short for that margin.
        if BAUD == 2400
READS   equ     2
MEAN    equ     23 / 2
        else
READS   equ     3
MEAN    equ     (80 + 23 + 23) / 3
        endif
FIRST   equ     BIT / 2 - (108 - MEAN) * 256 / TMR0_K
; Start bit, eight data bits, stop bit.
SAMPLES equ     10
; How long a channel byte waits for its position: its start bit must begin
; within GAP_BITS bit times of the end of the channel byte's stop bit. The
; program writes a command's two bytes at once, and a UART or USB adapter
; sends them back to back, so a real position starts right at that end; the
; bit covers the sender's and the resonator's rate errors and a tick's
; delay. What comes later is noise that looks like a byte: 50 Hz hum, for
; one, makes a channel byte and then a position 15 bits later at 1200 bit/s.
; A sender that pauses between the two bytes (half a character or more)
; loses the command. The wait
; counts ticks of the receiver that saw no start edge, from the tick that
; decodes the channel byte (1 to 2 ticks after the stop bit's middle); a tick
; is 80 cycles, a little more at a phase's start, so the wait is never
; shorter than GAP_BITS.
; At 1200 and 2400 bit/s the wait is longer, 8.3 ms (10 bits) and 2.5 ms
; (6 bits): the virtual board (quorvane-board --firmware) places each byte
; on its line when its reader got it, a few ms after the byte before when
; the machine is busy. Hum's pairs leave 14 bits at 1200 bit/s.
        if BAUD == 300
GAP_BITS equ    1
        else
        if BAUD == 1200
GAP_BITS equ    10
        else
GAP_BITS equ    6
        endif
        endif
GAP_TICKS equ   ((2 * GAP_BITS + 1) * 1000000 / BAUD / 2) / 80 - 1
; After a byte goes wrong (start bit gone, a bit read two ways, a bad stop
; bit, a break) no byte counts until the line has been idle for 4 to 5
; overflows, a little over one character time. Bytes back to back from the
; program never go wrong; noise on a dead line is rarely quiet that long.
QUIET_OVERFLOWS equ 5
; Pulse and slot in units of 5 us: a pulse is PULSE_BASE + p units
; (servo-common.inc); pulse and gap together are SLOT_UNITS (2500 us).
SLOT_UNITS equ  2500 / 5
; The gap before the first slot after reset, in units of 5 us.
START_GAP  equ  200

; flags
F_SAMPLE  equ   0       ; a bit is due: sample it in this tick
F_DECODE  equ   1       ; a byte is complete in rxbyte
F_PREP    equ   2       ; a phase has started: prepare the one after it
F_EXPECT  equ   3       ; a channel byte came: the next byte is its position
F_NEXTGAP equ   4       ; the prepared phase is a gap (else a pulse)

        cblock  0x0C
        outnext         ; PORTB from the next tick on
        tcnt            ; ticks left in this phase
        ocnt            ; stretch units left in this phase
        nt, no, nout    ; the next phase: ticks, stretch units, PORTB
        flags
        tmp
        hist            ; RA0 in the last ticks, newest in bit 0
        rxbits          ; samples left in this byte, 0 when waiting for a start bit
        rxbyte          ; bits as they arrive, inverted
        tgt_hi, tgt_lo  ; when the next sample is due, in TMR0 counts
        samp            ; RA0 at the sample, in bit 0
        gap             ; ticks left for a channel byte's position to start
        quiet           ; TMR0 overflows of quiet line still needed after an error
        chan            ; channel of the command being received
        ps              ; servo of the latest prepared pulse
        pbit            ; its PORTB bit
        cur             ; its position, held for its gap
        pos:8           ; last position per servo, 0 before the first command
        endc

; A computed jump's table must not cross a 256-word page (see the header).
JUMPTABLE macro entries
        if high($ + 1) != high($ + (entries))
        error   "jump table crosses a page"
        endif
        if high($) != 0
        error   "jump table outside page 0"
        endif
        endm

        org     0
        goto    start

; The tick. Cycle counts on the right are from the tick's first instruction.
tick:
        movf    outnext,w       ; 1
        movwf   PORTB           ; 2   every edge on the servo pins is this write

; Stretch this tick by e = min(ocnt, 3) units of 5 cycles.
        movf    ocnt,w          ; 3
        sublw   3               ; 4   W = 3 - ocnt, C when ocnt <= 3
        btfss   STATUS,C        ; 5
        movlw   0               ; 6   W = 3 - e
        movwf   tmp             ; 7
        addwf   ocnt,f          ; 8
        movlw   3               ; 9
        subwf   ocnt,f          ; 10  ocnt -= e
        movf    tmp,w           ; 11
        JUMPTABLE 4
        addwf   PCL,f           ; 13
        goto    stretch3        ; 15
        goto    stretch2
        goto    stretch1
        goto    stretch0
stretch3:
        PAD     5
stretch2:
        PAD     5
stretch1:
        PAD     5
stretch0:                       ; 15 (+5e from here on)

; Count the phase down; at its end hand over to the prepared one.
        decfsz  tcnt,f          ; 16
        goto    phase_run       ; 18
        movf    nt,w            ; 18
        movwf   tcnt
        movf    no,w
        movwf   ocnt
        movf    nout,w
        movwf   outnext
        bsf     flags,F_PREP    ; 24
phase_done:

; Receiver: watch for a start bit, or see whether a sample is due.
        rrf     PORTA,w         ; 25  C = RA0
        rlf     hist,f          ; 26
        movf    rxbits,f        ; 27
        btfss   STATUS,Z        ; 28
        goto    rx_busy         ; 30
        movf    hist,w          ; 30
        andlw   3               ; 31
        xorlw   1               ; 32  Z: low a tick ago, high now
        btfss   STATUS,Z        ; 34
        goto    rx_quiet        ; 35
        movf    TMR0,w          ; 35
        addlw   FIRST >> 8      ; 36
        movwf   tgt_hi          ; 37
        movlw   FIRST & 0xFF    ; 38
        movwf   tgt_lo          ; 39
        movlw   SAMPLES         ; 40
        movwf   rxbits          ; 41
rx_done:

; One job per tick, the most urgent first; every job takes 33 cycles.
        movf    flags,w         ; 42
        andlw   7               ; 43
        JUMPTABLE 8
        addwf   PCL,f           ; 45
        goto    job_none        ; 47
        goto    job_sample
        goto    job_decode
        goto    job_sample
        goto    job_prep
        goto    job_sample
        goto    job_decode
        goto    job_sample

phase_run:                      ; 18
        PAD     4               ; 22
        goto    phase_done      ; 24

rx_busy:                        ; 30
        movf    tgt_hi,w        ; 31
        subwf   TMR0,w          ; 32  TMR0 - target, negative while not yet due
        andlw   0x80            ; 33
        btfsc   STATUS,Z        ; 34
        bsf     flags,F_SAMPLE  ; 35
        PAD     4               ; 39
        goto    rx_done         ; 41

rx_quiet:                       ; 35
        decf    gap,f           ; 36  a tick of the wait for a position
        btfsc   STATUS,Z        ; 37
        bcf     flags,F_EXPECT  ; 38  too late for a position now
        nop                     ; 39
        goto    rx_done         ; 41

; From here on each line counts from the job's start (tick cycle 47).

; Nothing urgent: count the quiet line's wait in TMR0 overflows while the
; line is idle.
job_none:
        clrwdt                  ; 1
        movf    rxbits,f        ; 2   Z: no byte under way
        btfss   STATUS,Z        ; 3
        goto    none_busy       ; 5
        movlw   QUIET_OVERFLOWS ; 5
        btfsc   hist,0          ; 6   high with no byte under way: a break,
        movwf   quiet           ; 7   not a quiet line
        btfss   INTCON,T0IF     ; 8
        goto    none_done       ; 10
        bcf     INTCON,T0IF     ; 10
        PAD     3               ; 13
        movf    quiet,f         ; 14
        btfss   STATUS,Z        ; 15
        decf    quiet,f         ; 16
        PAD     15              ; 31
        goto    tick            ; 33
none_busy:                      ; 5
        bcf     INTCON,T0IF     ; 6   this overflow does not count
        PAD     25              ; 31
        goto    tick            ; 33
none_done:                      ; 10
        PAD     21              ; 31
        goto    tick            ; 33

; Sample RA0 for the bit that is due. The receiver read RA0 23 cycles ago
; (hist bit 0) and a tick before that (bit 1); a bit whose reads differ is
; noise, not a bit.
job_sample:
        movf    PORTA,w         ; 1   RA0 in bit 0
        movwf   samp            ; 2
        if READS == 3
        addwf   samp,w          ; 3
        iorwf   samp,w          ; 4   RA0 in bits 0 and 1
        else
        PAD     2               ; 4
        endif
        xorwf   hist,w          ; 5   the receiver's reads (bit 1: a tick before)
        andlw   READS - 1       ; 6   differ from this one: noise, not a bit
        btfss   STATUS,Z        ; 7
        goto    smp_drop        ; 9
        bcf     flags,F_SAMPLE  ; 9
        movlw   BIT & 0xFF      ; 10
        addwf   tgt_lo,f        ; 11
        btfsc   STATUS,C        ; 12
        incf    tgt_hi,f        ; 13
        movlw   BIT >> 8        ; 14
        addwf   tgt_hi,f        ; 15
        decf    rxbits,f        ; 16  9 after the start bit, 0 after the stop bit
        movf    rxbits,w        ; 17
        JUMPTABLE SAMPLES
        addwf   PCL,f           ; 19
        goto    smp_stop        ; 21
        goto    smp_data        ;     data bits 8 to 1 to go
        goto    smp_data
        goto    smp_data
        goto    smp_data
        goto    smp_data
        goto    smp_data
        goto    smp_data
        goto    smp_data
        goto    smp_start
smp_data:                       ; 21
        rrf     samp,w          ; 22  C = RA0
        rrf     rxbyte,f        ; 23  least significant bit first
        clrwdt                  ; 24
        PAD     7               ; 31
        goto    tick            ; 33
smp_start:                      ; 21
        btfss   samp,0          ; 22  the start bit must still be there
        goto    smp_drop_late   ; 24
        clrwdt                  ; 24
        PAD     7               ; 31
        goto    tick            ; 33
smp_stop:                       ; 21
        btfsc   samp,0          ; 22  a framing error or a break
        goto    smp_bad_stop    ; 24
        movf    quiet,f         ; 24  Z: the line was quiet since the last error
        btfsc   STATUS,Z        ; 25
        bsf     flags,F_DECODE  ; 26  the byte counts
        movlw   QUIET_OVERFLOWS ; 27
        btfss   STATUS,Z        ; 28  not yet quiet: dropped, and the wait
        movwf   quiet           ; 29  for a quiet line starts again
        clrwdt                  ; 30
        nop                     ; 31
        goto    tick            ; 33
smp_bad_stop:                   ; 24
        bcf     flags,F_EXPECT  ; 25  nor does a channel byte waiting for it
        movlw   QUIET_OVERFLOWS ; 26
        movwf   quiet           ; 27
        clrwdt                  ; 28
        PAD     3               ; 31
        goto    tick            ; 33
smp_drop:                       ; 9
        bcf     flags,F_SAMPLE  ; 10
        clrf    rxbits          ; 11  wait for the next start edge
        bcf     flags,F_EXPECT  ; 12
        movlw   QUIET_OVERFLOWS ; 13
        movwf   quiet           ; 14
        clrwdt                  ; 15
        PAD     16              ; 31
        goto    tick            ; 33
smp_drop_late:                  ; 24
        clrf    rxbits          ; 25
        bcf     flags,F_EXPECT  ; 26
        movlw   QUIET_OVERFLOWS ; 27
        movwf   quiet           ; 28
        clrwdt                  ; 29
        PAD     2               ; 31
        goto    tick            ; 33

job_decode:
        bcf     flags,F_DECODE  ; 1
        comf    rxbyte,w        ; 2   undo the line's inversion
        movwf   tmp             ; 3
        andlw   0xF8            ; 4
        btfsc   STATUS,Z        ; 5
        goto    dec_channel     ; 7
        btfss   flags,F_EXPECT  ; 7
        goto    dec_stray       ; 9
        bcf     flags,F_EXPECT  ; 9
        movlw   POS_HIGH + 1    ; 10
        subwf   tmp,w           ; 11  C when above POS_HIGH
        btfsc   STATUS,C        ; 12
        goto    dec_drop        ; 14
        movlw   POS_LOW         ; 14
        subwf   tmp,w           ; 15  no C when below POS_LOW
        btfss   STATUS,C        ; 16
        goto    dec_drop_low    ; 18
        movf    chan,w          ; 18
        addlw   pos             ; 19
        movwf   FSR             ; 20
        movf    tmp,w           ; 21
        movwf   INDF            ; 22
        clrwdt                  ; 23
        PAD     8               ; 31
        goto    tick            ; 33
dec_channel:                    ; 7
        movf    tmp,w           ; 8
        movwf   chan            ; 9
        bsf     flags,F_EXPECT  ; 10
        movlw   GAP_TICKS       ; 11
        movwf   gap             ; 12
        clrwdt                  ; 13
        PAD     18              ; 31
        goto    tick            ; 33
; A byte that makes no command (above 7 with no channel byte waiting, a
; position out of range or too late) is dropped, and nothing more: it was
; well framed, so the next byte is read as the sender meant it. A paced
; sender that lost a byte goes on with whole commands a few bits apart and
; never leaves the line quiet for a character; its next command counts.
dec_stray:                      ; 9
        clrwdt                  ; 10
        PAD     21              ; 31
        goto    tick            ; 33
dec_drop:                       ; 14
        clrwdt                  ; 15
        PAD     16              ; 31
        goto    tick            ; 33
dec_drop_low:                   ; 18
        clrwdt                  ; 19
        PAD     12              ; 31
        goto    tick            ; 33

; A slot is a pulse of u = PULSE_BASE + p units then a gap of SLOT_UNITS - u:
; 2500 us for any p. Both are split into u / 16 ticks and u % 16 units of
; stretch (a tick without stretch is 80 cycles, 16 units).
job_prep:
        bcf     flags,F_PREP    ; 1
        movlw   1 << F_NEXTGAP  ; 2
        xorwf   flags,f         ; 3   pulse and gap alternate
        btfss   flags,F_NEXTGAP ; 5
        goto    prep_pulse      ; 6
        comf    cur,w           ; 6   255 - p
        addlw   SLOT_UNITS - PULSE_BASE - 255 ; 7  the gap's units, bit 8 in C
        clrf    nout            ; 8
        PAD     12              ; 20
        goto    prep_split      ; 22
prep_pulse:                     ; 6
        rlf     pbit,w          ; 7
        rlf     pbit,f          ; 8   next servo's bit, RB7 wraps to RB0
        incf    ps,w            ; 9
        andlw   7               ; 10
        movwf   ps              ; 11
        addlw   pos             ; 12
        movwf   FSR             ; 13
        movf    INDF,w          ; 14
        btfss   STATUS,Z        ; 15
        movf    pbit,w          ; 16  no command yet: W stays 0, the pin stays low
        movwf   nout            ; 17
        movf    INDF,w          ; 18
        btfsc   STATUS,Z        ; 19
        movlw   SILENT_POS      ; 20  a silent servo's slot still takes its time
        movwf   cur             ; 21
        addlw   PULSE_BASE      ; 22  the pulse's units, bit 8 in C
prep_split:                     ; 22
        movwf   tmp             ; 23
        andlw   15              ; 24
        movwf   no              ; 25
        swapf   tmp,w           ; 26
        andlw   15              ; 27
        btfsc   STATUS,C        ; 28
        addlw   16              ; 29
        movwf   nt              ; 30
        clrwdt                  ; 31
        goto    tick            ; 33

        STARTUP
        ; Start with one short phase that hands over to a gap before servo 0.
        movlw   1
        movwf   tcnt
        movlw   START_GAP / 16
        movwf   nt
        movlw   START_GAP % 16
        movwf   no
        movlw   7
        movwf   ps
        movlw   0x80
        movwf   pbit
        movlw   SILENT_POS
        movwf   cur
        bsf     flags,F_NEXTGAP
        goto    tick

        end

; SPDX-License-Identifier: MIT
; Servo controller for the Quorvane board: PIC16F84 at 4 MHz (1 us per
; instruction cycle), serial commands on RA0, servos #1 to #8 on RB0 to RB7.
;
; Commands: a channel byte 0-7, then a position byte. Position p gives a pulse
; of 1000 us + (p - 25) * 5 us once every 20 ms. A byte 0-7 always starts a new
; command; a position above 225, or a byte above 7 where a channel byte is
; due, is dropped and the receiver waits for the next channel byte. A servo
; that has had no command gets no pulse.
;
; Line rate: BAUD, 8N1, chosen at build time (gpasm -D BAUD=2400).
; RA0 hangs on the PC's transmit line through 22k alone: the clamp diodes turn
; RS-232 levels into logic levels, inverted. Idle (mark) reads low, a start bit
; high, a 1 data bit low.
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
; The receiver runs in every tick: it looks for the start bit's rising edge
; and then samples each bit when TMR0 (1:8, 8 us a count) passes the bit's
; target time. The targets are kept in 1/256 counts so the bit time holds
; over a byte, and TMR0 runs on whatever the loop does. The edge is seen up
; to one tick late and a sample comes up to one tick after its target; with
; the mean of both taken off, a sample lies within one tick (95 us) of the
; bit's middle. That leaves room for a 2 % rate error over a byte at 1200 and
; 2400 bit/s. At 4800 bit/s (208 us a bit) it does not, and 9600 cannot be
; met at all by a tick this long, so those rates are refused.

        processor 16f84
        radix   dec
        #include <p16f84.inc>
        errorlevel -302

        __config _XT_OSC & _WDT_OFF & _PWRTE_ON & _CP_OFF

        ifndef BAUD
        #define BAUD 1200
        endif
        if BAUD != 1200 && BAUD != 2400
        error   "BAUD must be 1200 or 2400"
        endif

; One bit in TMR0 counts (125000 counts a second) times 256.
BIT     equ     (32000000 + BAUD / 2) / BAUD
; The first sample's target, counted from the TMR0 read after the edge was
; seen. The edge came half a tick before that read on average, and a sample
; lands half a tick after its target on average, plus the fixed distances
; between RA0 reads and TMR0 reads in the tick: 108 cycles in all, 32/256
; counts a cycle. At 1200 bit/s the middle of the data bits is more than 127
; counts away, beyond what the due test can see, so it samples the start bit
; first; at 2400 it goes straight to the first data bit.
        if BAUD == 1200
FIRST   equ     BIT / 2 - 108 * 32
SAMPLES equ     9
        else
FIRST   equ     BIT * 3 / 2 - 108 * 32
SAMPLES equ     8
        endif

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
        chan            ; channel of the command being received
        ps              ; servo of the latest prepared pulse
        pbit            ; its PORTB bit
        cur             ; its position, held for its gap
        pos:8           ; last position per servo, 0 before the first command
        endc

; n cycles of nothing, in as few words as it takes
PAD     macro   n
        local   k
k = 0
        while   k < (n) / 2
        goto    $ + 1
k += 1
        endw
        if      (n) % 2
        nop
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
        PAD     4               ; 39
        goto    rx_done         ; 41

; From here on each line counts from the job's start (tick cycle 47).
job_none:
        PAD     31              ; 31
        goto    tick            ; 33

job_sample:
        rrf     PORTA,w         ; 1   C = RA0
        rrf     rxbyte,f        ; 2   least significant bit first
        movlw   BIT & 0xFF      ; 3
        addwf   tgt_lo,f        ; 4
        btfsc   STATUS,C        ; 5
        incf    tgt_hi,f        ; 6
        movlw   BIT >> 8        ; 7
        addwf   tgt_hi,f        ; 8
        bcf     flags,F_SAMPLE  ; 9
        decf    rxbits,f        ; 10
        btfsc   STATUS,Z        ; 11
        bsf     flags,F_DECODE  ; 12  a start bit sampled has dropped out of rxbyte
        PAD     19              ; 31
        goto    tick            ; 33

job_decode:
        bcf     flags,F_DECODE  ; 1
        comf    rxbyte,w        ; 2   undo the line's inversion
        movwf   tmp             ; 3
        andlw   0xF8            ; 4
        btfsc   STATUS,Z        ; 5
        goto    dec_channel     ; 7
        btfss   flags,F_EXPECT  ; 7/8
        goto    dec_stray       ; 9
        bcf     flags,F_EXPECT  ; 9
        movlw   226             ; 10
        subwf   tmp,w           ; 11  C when above 225
        btfsc   STATUS,C        ; 12/13
        goto    dec_stray_late  ; 14
        movf    chan,w          ; 14
        addlw   pos             ; 15
        movwf   FSR             ; 16
        movf    tmp,w           ; 17
        movwf   INDF            ; 18
        PAD     13              ; 31
        goto    tick            ; 33
dec_channel:                    ; 7
        movf    tmp,w           ; 8
        movwf   chan            ; 9
        bsf     flags,F_EXPECT  ; 10
        PAD     21              ; 31
        goto    tick            ; 33
dec_stray:                      ; 9
        PAD     22              ; 31
        goto    tick            ; 33
dec_stray_late:                 ; 14
        PAD     17              ; 31
        goto    tick            ; 33

; A slot is a pulse of u = 175 + p units then a gap of 325 - p units: 500
; units, 2500 us, for any p. Both are split into u / 16 ticks and u % 16
; units of stretch.
job_prep:
        bcf     flags,F_PREP    ; 1
        movlw   1 << F_NEXTGAP  ; 2
        xorwf   flags,f         ; 3   pulse and gap alternate
        btfss   flags,F_NEXTGAP ; 5
        goto    prep_pulse      ; 6
        comf    cur,w           ; 6
        addlw   70              ; 7   255 - p + 70 = 325 - p, bit 8 in C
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
        movlw   125             ; 20  a silent servo's slot still takes its time
        movwf   cur             ; 21
        addlw   175             ; 22  bit 8 in C
prep_split:                     ; 22
        movwf   tmp             ; 23
        andlw   15              ; 24
        movwf   no              ; 25
        swapf   tmp,w           ; 26
        andlw   15              ; 27
        btfsc   STATUS,C        ; 28
        addlw   16              ; 29
        movwf   nt              ; 30
        PAD     1               ; 31
        goto    tick            ; 33

start:
        clrf    PORTB
        clrf    PORTA
        bsf     STATUS,RP0
        clrf    TRISB           ; servo outputs
        movlw   b'00000001'     ; RA0 input; RA1-RA4 are not wired, drive them low
        movwf   TRISA
        movlw   b'10000010'     ; no pull-ups, TMR0 on the instruction clock, 1:8
        movwf   OPTION_REG
        bcf     STATUS,RP0
        movlw   0x0C
        movwf   FSR
clear:
        clrf    INDF
        incf    FSR,f
        movlw   0x50
        xorwf   FSR,w
        btfss   STATUS,Z
        goto    clear
        ; Start with one short phase that hands over to a gap before servo 0.
        movlw   1
        movwf   tcnt
        movlw   200 / 16
        movwf   nt
        movlw   200 % 16
        movwf   no
        movlw   7
        movwf   ps
        movlw   0x80
        movwf   pbit
        movlw   125
        movwf   cur
        bsf     flags,F_NEXTGAP
        goto    tick

        end

; ticks52 - an interrupt-driven tick counter and a key (LU5201).
;
; Timer 0 counts instruction cycles at 1:8 and interrupts on every
; overflow, every 2048 cycles: the service routine counts ticks. A key on
; P60 raises the external interrupt on its rising edge: the routine counts
; presses. Current instruction set.

            include LU5201.ash

TICKS       equ     [0x20]              ; general registers 0x10 to 0x3F
PRESSES     equ     [0x21]

            org     0
            jmp     start

            org     8                   ; the interrupt vector
            jbtc    TCIF                ; the timer overflowed
            inc     TICKS
            btc     TCIF
            jbtc    EXIF                ; the key went down
            inc     PRESSES
            btc     EXIF
            reti

            org     0x20
start:      clr     TICKS
            clr     PRESSES
            mov     a,@0x02             ; PSEL clear, PSR 2 (1:8), TSRC clear
            ctw
            clr     TMR0
            clr     INTF
            mov     a,@0x05             ; TCIE and EXIE
            iw      INTE
            ei
loop:       jmp     loop                ; two cycles, so the entries keep their phase

; timer55 - a tick counter with carry into a second byte (LU5501).

            include LU5501.ash

RELOAD      equ     0x9C
LOW_BYTE    equ     [0x40]
HIGH_BYTE   equ     [0x41]
OVERFLOW    equ     [0x42].7
LED         equ     0x06.3

ticks       db      ?,?

add16       macro   low, high, step
            mov     a,@step
            add     low,a
            clra
            addc    high,a
            endm

            org     0
            jmp     init

            org     0x10
init:       clr     LOW_BYTE
            clr     HIGH_BYTE
            setr    HIGH_BYTE
            mov     a,@RELOAD
            mov     TMR0,a
main:       add16   LOW_BYTE, HIGH_BYTE, 1
            jbtc    OVERFLOW
            bts     LED
@@:         dj      LOW_BYTE
            jmp     @@
if RELOAD > 0x80
            tbrd    LOW_BYTE
endif
            jmp     main

; blink52 - blinks an LED on P6.0 and counts key presses on P6.1 (LU5201).
;
; Current instruction set. Shows every kind of equ, bit symbols, RAM bytes,
; a macro with a local name and "@@" labels, and conditional assembly.

            include LU5201.ash          ; registers and bits of the chip

COUNT_KEYS  equ     1                   ; number
BASE        equ     3
DELAY       equ     BASE*10+2           ; number from an expression
TIMES       equ     DELAY               ; alias of one name
FLAGS       equ     [0x20]              ; RAM byte
READY       equ     [0x20].0            ; a bit of that byte
KEY         equ     0x06.1              ; bit symbol: register.bit
NAME        equ     [P6                 ; text, no value

count       equ     [0x21]              ; RAM bytes in the general RAM (0x10 to
presses     equ     [0x22]              ; 0x3F: "db" places from 0x40, OPTCR on)

; wait cycles: spins around its own "@@" loop (parameter names are
; replaced wherever they occur in the body, so they are chosen not to occur
; in other words)
wait        macro   cycles
            local   steps
steps       equ     cycles
            mov     a,@steps
            mov     count,a
@@:         dj      count
            jmp     @@
            endm

            org     0
            jmp     start

            org     0x10
start:      mov     a,@0xFE             ; P6.0 drives the LED
            iw      P6
            clr     presses
            btc     READY
loop:       bts     P60                 ; LED on
            wait    TIMES
            btc     P60                 ; LED off
            wait    DELAY
if COUNT_KEYS
            jbts    KEY                 ; key down: count it
            jmp     loop
            ij      presses
            bts     READY
else
            nop
endif
            jmp     loop

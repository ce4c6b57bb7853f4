; table53 - reads a pattern table with "tab" and writes it to port 6 (LU5301).
;
; Current instruction set; program words placed with dw.

            include LU5301.ash

STEPS       equ     4
LAST        equ     STEPS-1
PATTERN     equ     [0x21]              ; RAM byte holding the step
DONE        equ     [0x21].7            ; its top bit
LED         equ     0x06.0

next        macro   reg
            inc     reg
            mov     a,reg
            endm

            org     0
            jmp     main

            org     0x08
table:      dw      0x3401              ; retl-style table words
            dw      0x3402
            dw      0x3404
            dw      0x3408

main:       clr     PATTERN
@@:         mov     a,PATTERN
            call    lookup
            mov     P6,a
            next    PATTERN
            sub     a,@STEPS
            jbtc    Z            ; not yet at the end: go on
            jmp     @@
if LAST > 2
            bts     DONE
endif
            bts     LED
            jmp     main

lookup:     tab
            ret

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

            org     0x08                ; past the interrupt vector
; lookup (below) turns the step in A into its pattern: "tab" jumps A words
; past itself into the table, whose words are "retl" instructions placed
; with dw (0x00kk is retl kk on this core), each returning to the caller
; with its pattern in A.

main:       clr     PATTERN
@@:         mov     a,PATTERN
            call    lookup
            mov     P6,a
            next    PATTERN
            sub     a,@STEPS
            jbts    Z            ; at the end (zero): leave the loop
            jmp     @@
if LAST > 2
            bts     DONE
endif
            bts     LED
            jmp     main

lookup:     tab                         ; A words on: one of the table's retl
table:      dw      0x0001              ; retl 0x01
            dw      0x0002
            dw      0x0004
            dw      0x0008

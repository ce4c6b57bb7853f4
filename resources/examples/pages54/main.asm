; pages54 - a main loop in page 0 that calls a routine in page 1 (LU5401).
;
; call and jmp stay in their 1K page; lcall and ljmp cross pages. The
; routine keeps its count of calls in register bank 1.

            include LU5401.ash

LIMIT       equ     0x20
COUNTER     equ     [0x10]
TICK        equ     [0x10].0
OUT         equ     0x06.2
CALLS       equ     [0x11]              ; in bank 1

bump        macro   reg, step
            mov     a,@step
            add     reg,a
            endm

            org     0
            ljmp    reset               ; two words: F430 and the address

            org     0x20
reset:      clr     COUNTER
loop:       lcall   far_work            ; into page 1
            bump    COUNTER, 1
            mov     a,COUNTER
            sub     a,@LIMIT
            jbts    Z            ; stop at LIMIT
            jmp     loop
@@:         bts     OUT
            jmp     @@

            org     0x400
far_work:   jbtc    TICK
            btc     OUT
            call    page1_helper        ; stays in page 1
            ret

page1_helper:
if LIMIT > 0x10
            nop
endif
            bank    1                   ; bank 1's 0x11, RAM 0x51
            bump    CALLS, 1
            bank    0
            ret

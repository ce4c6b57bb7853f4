; Generic pointer writes of the C compiler, for every family core.
; The calling conventions are in README.md.

INDR        equ     0x00
STATUS      equ     0x03
PTR         equ     0x04

            global  __gptrput1, __gptrput2, __gptrput3, __gptrput4
            extern  STK00, STK01, STK02, STK03, STK04, STK05

GPTR_PUT    code
; RAM only: a program-memory tag writes nothing.
__gptrput1:
            xor     a,@0x00
            jbts    STATUS,2
            ret
            mov     a,STK01
            mov     PTR,a
            mov     a,STK02
            mov     INDR,a
            ret

__gptrput2:
            xor     a,@0x00
            jbts    STATUS,2
            ret
            mov     a,STK01
            mov     PTR,a
            mov     a,STK03
            mov     INDR,a
            inc     PTR
            mov     a,STK02
            mov     INDR,a
            ret

__gptrput3:
            xor     a,@0x00
            jbts    STATUS,2
            ret
            mov     a,STK01
            mov     PTR,a
            mov     a,STK04
            mov     INDR,a
            inc     PTR
            mov     a,STK03
            mov     INDR,a
            inc     PTR
            mov     a,STK02
            mov     INDR,a
            ret

__gptrput4:
            xor     a,@0x00
            jbts    STATUS,2
            ret
            mov     a,STK01
            mov     PTR,a
            mov     a,STK05
            mov     INDR,a
            inc     PTR
            mov     a,STK04
            mov     INDR,a
            inc     PTR
            mov     a,STK03
            mov     INDR,a
            inc     PTR
            mov     a,STK02
            mov     INDR,a
            ret

            end

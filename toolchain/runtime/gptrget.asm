; Generic pointer reads of the C compiler, for every family core.
; The calling conventions are in README.md.

INDR        equ     0x00
STATUS      equ     0x03
PTR         equ     0x04
TAG_CODE    equ     0x80

            global  __gptrget1, __gptrget2, __gptrget3, __gptrget4
            global  __codeptrget1
            extern  STK00, STK01, STK02, STK03, STK04, STK05
            extern  PCLATH, __pcljmp

GPTR_GET    code
__gptrget1:
            xor     a,@0x00
            jbtc    STATUS,2
            jmp     data1
            xor     a,@TAG_CODE
            jbtc    STATUS,2
            jmp     __codeptrget1
            retl    0x00
data1:
            mov     a,STK01
            mov     PTR,a
            mov     a,INDR
            ret

; The constant at STK00:STK01, returned in A to the caller's caller.
__codeptrget1:
            mov     a,STK00
            mov     PCLATH,a
            mov     a,STK01
            jmp     __pcljmp

; STK00:STK01 to the next address.
next_address:
            inc     STK01
            jbtc    STATUS,2
            inc     STK00
            ret

; Bytes from program memory into STK02 (first, least significant) to
; STK05, one more each call.
code_byte2:
            call    __codeptrget1
            mov     STK02,a
            call    next_address
            ret
code_byte3:
            call    __codeptrget1
            mov     STK03,a
            call    next_address
            ret
code_byte4:
            call    __codeptrget1
            mov     STK04,a
            call    next_address
            ret

__gptrget2:
            xor     a,@0x00
            jbtc    STATUS,2
            jmp     data2
            xor     a,@TAG_CODE
            jbtc    STATUS,2
            jmp     code2
            clr     STK00
            retl    0x00
data2:
            mov     a,STK01
            mov     PTR,a
            mov     a,INDR
            mov     STK00,a
            inc     PTR
            mov     a,INDR
            ret
code2:
            call    code_byte2
            call    __codeptrget1
            mov     STK03,a
            mov     a,STK02
            mov     STK00,a
            mov     a,STK03
            ret

__gptrget3:
            xor     a,@0x00
            jbtc    STATUS,2
            jmp     data3
            xor     a,@TAG_CODE
            jbtc    STATUS,2
            jmp     code3
            clr     STK01
            clr     STK00
            retl    0x00
data3:
            mov     a,STK01
            mov     PTR,a
            mov     a,INDR
            mov     STK01,a
            inc     PTR
            mov     a,INDR
            mov     STK00,a
            inc     PTR
            mov     a,INDR
            ret
code3:
            call    code_byte2
            call    code_byte3
            call    __codeptrget1
            mov     STK04,a
            mov     a,STK02
            mov     STK01,a
            mov     a,STK03
            mov     STK00,a
            mov     a,STK04
            ret

__gptrget4:
            xor     a,@0x00
            jbtc    STATUS,2
            jmp     data4
            xor     a,@TAG_CODE
            jbtc    STATUS,2
            jmp     code4
            clr     STK02
            clr     STK01
            clr     STK00
            retl    0x00
data4:
            mov     a,STK01
            mov     PTR,a
            mov     a,INDR
            mov     STK02,a
            inc     PTR
            mov     a,INDR
            mov     STK01,a
            inc     PTR
            mov     a,INDR
            mov     STK00,a
            inc     PTR
            mov     a,INDR
            ret
code4:
            call    code_byte2
            call    code_byte3
            call    code_byte4
            call    __codeptrget1
            mov     STK05,a
            mov     a,STK03
            mov     STK01,a
            mov     a,STK04
            mov     STK00,a
            mov     a,STK05
            ret

            end

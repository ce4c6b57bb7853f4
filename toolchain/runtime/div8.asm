; The compiler's 8-bit unsigned divide helpers.
; Written for the family cores in the pseudo-stack cells (README.md).

STATUS      equ     0x03

            global  __divuchar, __moduchar
            extern  STK00, STK01, STK02, STK03

DIV8        code
; Unsigned 8-bit division of A by STK00: the quotient in STK01, the
; remainder in STK02.
udiv8:
            mov     STK01,a
            clr     STK02
            mov     a,@8
            mov     STK03,a
udiv8_loop:
            btc     STATUS,0
            lcr     STK01
            lcr     STK02
            mov     a,STK00
            jbtc    STATUS,0
            jmp     udiv8_take
            sub     a,STK02
            jbtc    STATUS,0
            jmp     udiv8_keep
            jmp     udiv8_next
udiv8_take:
            sub     a,STK02
udiv8_keep:
            mov     STK02,a
            bts     STK01,0
udiv8_next:
            dj      STK03
            jmp     udiv8_loop
            ret

; unsigned int _divuchar(unsigned char x, unsigned char y), and the
; remainder as _moduchar: 16-bit results, high byte 0.
__divuchar:
            call    udiv8
            mov     a,STK01
            mov     STK00,a
            retl    0x00

__moduchar:
            call    udiv8
            mov     a,STK02
            mov     STK00,a
            retl    0x00

            end

; The compiler's 32-bit divide helpers, unsigned and signed.
; Written for the family cores in the pseudo-stack cells (README.md).

STATUS      equ     0x03

            global  __divulong, __modulong, __divslong, __modslong
            extern  STK00, STK01, STK02, STK03, STK04, STK05, STK06, STK07, STK08, STK09, STK10, STK11, STK12

DIV32       code
; Unsigned 32-bit division of A:STK00:STK01:STK02 by STK03..STK06: the
; quotient in STK12:STK00:STK01:STK02, the remainder in STK07..STK10.
udiv32:
            mov     STK12,a
            clr     STK07
            clr     STK08
            clr     STK09
            clr     STK10
            mov     a,@32
            mov     STK11,a
udiv32_loop:
            btc     STATUS,0
            lcr     STK02
            lcr     STK01
            lcr     STK00
            lcr     STK12
            lcr     STK10
            lcr     STK09
            lcr     STK08
            lcr     STK07
            jbtc    STATUS,0
            jmp     udiv32_take
            mov     a,STK03
            sub     a,STK07
            jbts    STATUS,2
            jmp     udiv32_decide
            mov     a,STK04
            sub     a,STK08
            jbts    STATUS,2
            jmp     udiv32_decide
            mov     a,STK05
            sub     a,STK09
            jbts    STATUS,2
            jmp     udiv32_decide
            mov     a,STK06
            sub     a,STK10
udiv32_decide:
            jbtc    STATUS,0
            jmp     udiv32_take
            jmp     udiv32_next
udiv32_take:
            mov     a,STK06
            sub     STK10,a
            mov     a,STK05
            jbts    STATUS,0
            ija     STK05
            sub     STK09,a
            mov     a,STK04
            jbts    STATUS,0
            ija     STK04
            sub     STK08,a
            mov     a,STK03
            jbts    STATUS,0
            ija     STK03
            sub     STK07,a
            bts     STK02,0
udiv32_next:
            dj      STK11
            jmp     udiv32_loop
            ret

__divulong:
            call    udiv32
            mov     a,STK12
            ret

__modulong:
            call    udiv32
            mov     a,STK10
            mov     STK02,a
            mov     a,STK09
            mov     STK01,a
            mov     a,STK08
            mov     STK00,a
            mov     a,STK07
            ret

; The signed ones divide the magnitudes: the quotient is negative when
; the operands' signs differ, the remainder takes the dividend's sign (C's
; truncating division). The sign is kept in a byte of its own, since the
; division uses every pseudo-stack cell.
UDL_div32   udata
divs32_sign res     1

DIVS32      code
__divslong:
            mov     STK12,a
            xor     a,STK03
            mov     divs32_sign,a
            call    magnitudes
            mov     a,STK12
            call    udiv32
            jbtc    divs32_sign,7
            call    negate_x
            mov     a,STK12
            ret

__modslong:
            mov     STK12,a
            mov     divs32_sign,a
            call    magnitudes
            mov     a,STK12
            call    udiv32
            mov     a,STK10
            mov     STK02,a
            mov     a,STK09
            mov     STK01,a
            mov     a,STK08
            mov     STK00,a
            mov     a,STK07
            mov     STK12,a
            jbtc    divs32_sign,7
            call    negate_x
            mov     a,STK12
            ret

magnitudes:
            jbtc    STK12,7
            call    negate_x
            jbtc    STK03,7
            call    negate_y
            ret

; Two's complement of STK12:STK00:STK01:STK02.
negate_x:
            inv     STK02
            inv     STK01
            inv     STK00
            inv     STK12
            inc     STK02
            jbts    STATUS,2
            ret
            inc     STK01
            jbts    STATUS,2
            ret
            inc     STK00
            jbts    STATUS,2
            ret
            inc     STK12
            ret

; Two's complement of STK03:STK04:STK05:STK06.
negate_y:
            inv     STK06
            inv     STK05
            inv     STK04
            inv     STK03
            inc     STK06
            jbts    STATUS,2
            ret
            inc     STK05
            jbts    STATUS,2
            ret
            inc     STK04
            jbts    STATUS,2
            ret
            inc     STK03
            ret

            end

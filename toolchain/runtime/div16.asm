; The compiler's 16-bit unsigned divide helpers.
; Written for the family cores in the pseudo-stack cells (README.md).

STATUS      equ     0x03

            global  __divuint, __moduint
            extern  STK00, STK01, STK02, STK03, STK04, STK05, STK06

DIV16       code
; Unsigned 16-bit division of A:STK00 by STK01:STK02: the quotient in
; STK03:STK00, the remainder in STK04:STK05.
udiv16:
            mov     STK03,a
            clr     STK04
            clr     STK05
            mov     a,@16
            mov     STK06,a
udiv16_loop:
            btc     STATUS,0
            lcr     STK00
            lcr     STK03
            lcr     STK05
            lcr     STK04
            jbtc    STATUS,0
            jmp     udiv16_take
            mov     a,STK01
            sub     a,STK04
            jbts    STATUS,2
            jmp     udiv16_decide
            mov     a,STK02
            sub     a,STK05
udiv16_decide:
            jbtc    STATUS,0
            jmp     udiv16_take
            jmp     udiv16_next
udiv16_take:
            mov     a,STK02
            sub     STK05,a
            jbts    STATUS,0
            dec     STK04
            mov     a,STK01
            sub     STK04,a
            bts     STK00,0
udiv16_next:
            dj      STK06
            jmp     udiv16_loop
            ret

__divuint:
            call    udiv16
            mov     a,STK03
            ret

__moduint:
            call    udiv16
            mov     a,STK05
            mov     STK00,a
            mov     a,STK04
            ret

            end

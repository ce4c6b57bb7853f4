; The compiler's 8-bit multiply helpers.
; Written for the family cores in the pseudo-stack cells (README.md).

STATUS      equ     0x03

            global  __muluchar, __mulschar
            extern  STK00, STK01, STK02, STK03, STK04, STK05, STK06

MUL8        code
; unsigned int _muluchar(unsigned char x, unsigned char y): shift and add,
; the multiplier's low bit first, into STK03 (high) and STK00 (low).
__muluchar:
            mov     STK01,a
            mov     a,STK00
            mov     STK02,a
            clr     STK00
            clr     STK03
            mov     a,@8
            mov     STK04,a
muluchar_loop:
            rcr     STK01
            mov     a,STK02
            jbtc    STATUS,0
            add     STK03,a
            rcr     STK03
            rcr     STK00
            dj      STK04
            jmp     muluchar_loop
            mov     a,STK03
            ret

; int _mulschar(signed char x, signed char y): the unsigned product less
; 256 times each operand whose partner is negative.
__mulschar:
            mov     STK05,a
            mov     a,STK00
            mov     STK06,a
            mov     a,STK05
            call    __muluchar
            mov     STK03,a
            mov     a,STK06
            jbtc    STK05,7
            sub     STK03,a
            mov     a,STK05
            jbtc    STK06,7
            sub     STK03,a
            mov     a,STK03
            ret

            end

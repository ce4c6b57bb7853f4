; The compiler's 16-bit multiply helper.
; Written for the family cores in the pseudo-stack cells (README.md).

STATUS      equ     0x03

            global  __mulint
            extern  STK00, STK01, STK02, STK03, STK04, STK05, STK06, STK07

MUL16       code
; int _mulint(int x, int y): x in A:STK00, y in STK01:STK02; sixteen rounds
; of shift and add into STK06:STK05.
__mulint:
            mov     STK03,a
            mov     a,STK00
            mov     STK04,a
            clr     STK05
            clr     STK06
            mov     a,@16
            mov     STK07,a
mulint_loop:
            rcr     STK01
            rcr     STK02
            jbts    STATUS,0
            jmp     mulint_shift
            mov     a,STK04
            add     STK05,a
            jbtc    STATUS,0
            inc     STK06
            mov     a,STK03
            add     STK06,a
mulint_shift:
            btc     STATUS,0
            lcr     STK04
            lcr     STK03
            dj      STK07
            jmp     mulint_loop
            mov     a,STK05
            mov     STK00,a
            mov     a,STK06
            ret

            end

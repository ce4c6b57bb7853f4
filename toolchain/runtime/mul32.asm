; The compiler's 32-bit multiply helper.
; Written for the family cores in the pseudo-stack cells (README.md).

STATUS      equ     0x03

            global  __mullong
            extern  STK00, STK01, STK02, STK03, STK04, STK05, STK06, STK07, STK08, STK09, STK10, STK11, STK12

MUL32       code
; long _mullong(long x, long y): x in A:STK00:STK01:STK02, y in
; STK03..STK06; 32 rounds of shift and add into STK08..STK11 (x's top byte
; moves to STK07). A carry goes on through `ija`: the next byte plus one,
; skipping its add when that wraps to 0 (the carry then stays set).
__mullong:
            mov     STK07,a
            clr     STK08
            clr     STK09
            clr     STK10
            clr     STK11
            mov     a,@32
            mov     STK12,a
mullong_loop:
            rcr     STK03
            rcr     STK04
            rcr     STK05
            rcr     STK06
            jbts    STATUS,0
            jmp     mullong_shift
            mov     a,STK02
            add     STK11,a
            mov     a,STK01
            jbtc    STATUS,0
            ija     STK01
            add     STK10,a
            mov     a,STK00
            jbtc    STATUS,0
            ija     STK00
            add     STK09,a
            mov     a,STK07
            jbtc    STATUS,0
            ija     STK07
            add     STK08,a
mullong_shift:
            btc     STATUS,0
            lcr     STK02
            lcr     STK01
            lcr     STK00
            lcr     STK07
            dj      STK12
            jmp     mullong_loop
            mov     a,STK11
            mov     STK02,a
            mov     a,STK10
            mov     STK01,a
            mov     a,STK09
            mov     STK00,a
            mov     a,STK08
            ret

            end

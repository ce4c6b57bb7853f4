; blink41 - blinks an LED on P0.0 and counts presses of a key on P0.1.
;
; Built for the LU4101 with the current instruction set.

        chip    LU4101                  ; register and bit names of the chip
        include settings.inc            ; BLINK_FAST, KEY_ENABLED

if BLINK_FAST
DELAY   equ     50
else
DELAY   equ     200
endif

.data
count   ds      1                       ; inner delay counter
presses ds      1                       ; key presses seen

.code
        org     0
        jmp     start

; wait n: burns about 3 * n cycles
wait    macro   n
        local   ticks
ticks   equ     n
        mov     a, #ticks
        mov     count, a
        dj      count                   ; skips the jump once count reaches 0
        jmp     $-1
        endm

        org     0x10
start:
        mov     a, #0x01
        mov     P0DIR, a                ; P0.0 drives the LED, P0.1 reads the key
        clr     presses
loop:
        mov     a, #0x01
        xor     P0, a                   ; toggle the LED
        wait    DELAY
if KEY_ENABLED
        jbtc    P01                     ; key down: go and count it
        jmp     @f
        jmp     loop
@@:     ij      presses
        nop
endif
        jmp     loop

; constant data in ROM
banner  db      "LUMO", 0
        dw      0x1234, "A"

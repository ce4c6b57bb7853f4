; blink41 - toggles P0.0 with a software delay on an LU4101.
;
; P0 and its mode register are the chip's port 0; count is a byte of RAM.

P0      equ     0xD0
P0M     equ     0xB8
count   equ     0x10

        org     0
start:
        mov     a, #0x01
        mov     P0M, a          ; P0.0 is an output
loop:
        mov     a, #0x01
        xor     P0, a           ; toggle P0.0
        mov     a, #200
        mov     count, a
delay:
        dj      count           ; count down, skip the jump at zero
        jmp     delay
        jmp     loop

x equ (1
  mov a, 1/0
  bset 0x80.9
lbl: lbl: nop

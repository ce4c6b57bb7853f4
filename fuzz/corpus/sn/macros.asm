  chip defs
m2 macro a, b
  local t
t equ a
  mov a, #t&b
  if b
  exitm
  endif
@@: nop
  endm
  m2 1, 2
  m 3
  include self.asm
.data
v ds 2
.code
tbl db "AB", 1+2
  dw 0x1234, "C"
  bts FLAG
  jmp @b
  .help
  { x }
  ifidn <a>,<a>
  org 0x20
  endif
/* open
*/ ret

; main.c and util.c translated by hand into class 52 code, laid out as the
; C toolchain lays out a program: the reset vector at 0, the functions from
; 0x10 on. Lines starting ";#" drive the recorder that writes the replay
; toolchain's HEX file, listing and dump from this file:
;   ;#file NAME                     a C source file begins
;   ;#global SECTION VARIABLE ADDRESS SIZE
;   ;#absolute SECTION VARIABLE ADDRESS SIZE
;   ;#compiler SECTION ADDRESS SIZE
;   ;#sharebank ADDRESS SIZE
;   ;#function NAME                 a function starts (with its underscore)
;   ;#line N                        the code that follows comes from line N

count       equ     0x20
total       equ     0x21
i           equ     0x22
arg_b       equ     0x2F                ; second argument of a call
flags       equ     0x30

            org     0
            jmp     _main

;#file main.c
;#global UD_main_0 count 0x0020 1
;#global UD_main_1 total 0x0021 1
;#absolute UD_abs_main_0030 flags 0x0030 1
;#compiler UDL_main_0 0x0022 1
;#sharebank 0x002F 1
            org     0x10
;#function _main
_main:
;#line 10
            mov     a,@4
            mov     i,a
loop:
;#line 11
            mov     a,i
            mov     arg_b,a
            mov     a,count
            call    _add
            mov     count,a
;#line 12
            add     total,a
;#line 10
            dj      i
            jmp     loop
;#line 14
            mov     a,@1
            mov     flags,a
;#line 15
forever:    jmp     forever

;#file util.c
;#function _add
_add:
;#line 3
            add     a,arg_b
;#line 4
            ret

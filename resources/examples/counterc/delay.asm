; wait_cycles(count): spins `count` rounds. A one-byte argument arrives in A.
            global  _wait_cycles

DELAY_DATA  udata
delay_count res     1

DELAY_CODE  code
_wait_cycles:
            mov     delay_count,a
delay_loop:
            dj      delay_count
            jmp     delay_loop
            ret

            end

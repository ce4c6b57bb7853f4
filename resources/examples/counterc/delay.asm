; wait_cycles(count): spins `count` rounds. A one-byte argument arrives in W.
	global	_wait_cycles

DELAY_DATA	udata
delay_count	res	1

DELAY_CODE	code
_wait_cycles:
	banksel	delay_count
	movwf	delay_count
delay_loop:
	decfsz	delay_count, 1
	goto	delay_loop
	return

	end

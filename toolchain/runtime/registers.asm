; The core registers that the compiler's runtime library refers to by name.
	radix	dec
	global	_INDF, _PCL, _STATUS, _FSR, _PCLATH
REG_INDF	udata_ovr	0x0000
_INDF	res	1
REG_PCL	udata_ovr	0x0002
_PCL	res	1
REG_STATUS	udata_ovr	0x0003
_STATUS	res	1
REG_FSR	udata_ovr	0x0004
_FSR	res	1
REG_PCLATH	udata_ovr	0x000A
_PCLATH	res	1
	end

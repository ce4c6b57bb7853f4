; register names of the SN2 test chip
ACC_SAVE equ 0x20

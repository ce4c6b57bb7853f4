; LU5210 definitions: special registers and their bits.
; Use with "include LU5210.ash".

INDR       equ     0x00
TMR0       equ     0x01
PCL        equ     0x02
STATUS     equ     0x03
PTR        equ     0x04
PCH        equ     0x05
P6         equ     0x06
INTF       equ     0x0F
TMR0CR     equ     0x60
P6DIR      equ     0x66
PDNCR      equ     0x6B
PUCR       equ     0x6D
WDTCR      equ     0x6E
INTE       equ     0x6F

C          equ     0x03.0
DC         equ     0x03.1
Z          equ     0x03.2
PD         equ     0x03.3
TO         equ     0x03.4
P60        equ     0x06.0
P61        equ     0x06.1
P62        equ     0x06.2
P63        equ     0x06.3
P64        equ     0x06.4
P65        equ     0x06.5
TCIF       equ     0x0F.0
ICIF       equ     0x0F.1
EXIF       equ     0x0F.2
PSR0       equ     0x60.0
PSR1       equ     0x60.1
PSR2       equ     0x60.2
PSEL       equ     0x60.3
TEDGE      equ     0x60.4
TSRC       equ     0x60.5
EIS        equ     0x6E.6
WDTE       equ     0x6E.7
TCIE       equ     0x6F.0
ICIE       equ     0x6F.1
EXIE       equ     0x6F.2

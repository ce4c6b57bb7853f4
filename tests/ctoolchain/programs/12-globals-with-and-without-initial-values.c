/* Globals with and without initial values. */
#include <stdint.h>
/* Checks the values globals hold before any code assigns them: zero where none is given, the
   initialiser otherwise. */
uint8_t result[9];
uint8_t zero8;
uint16_t zero16;
uint8_t seven = 7;
int16_t minus = -1234;
uint32_t big = 0x12345678UL;
void compute(void)
{
    result[0] = zero8;
    result[1] = zero16;
    result[2] = zero16 >> 8;
    result[3] = seven;
    result[4] = minus;
    result[5] = minus >> 8;
    result[6] = big;
    result[7] = big >> 24;
    /* An initialised global must also be writable: 7 becomes 8. */
    seven += 1;
    result[8] = seven;
}

/* Thirty-two bits: divide, modulo, shift. */
#include <stdint.h>
/* Stores chosen bytes of signed 32-bit results; the quotient is -5672 and the remainder -752, with
   the dividend's sign. */
uint8_t result[7];
volatile int32_t c = -7000000L, d = 1234L;
void compute(void)
{
    int32_t quotient = c / d;
    int32_t remainder = c % d;
    /* The sign must be shifted in: -7000000 >> 5 is -218750. */
    int32_t shifted = c >> 5;
    result[0] = quotient; result[1] = quotient >> 8; result[2] = quotient >> 24;
    result[3] = remainder; result[4] = remainder >> 8;
    result[5] = shifted >> 8; result[6] = shifted >> 24;
}

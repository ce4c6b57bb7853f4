/* Eight-bit multiply, divide and modulo. */
#include <stdint.h>
/* Stores products, quotients and remainders as single bytes: 200 * 7 = 1400 leaves 0x78. */
uint8_t result[5];
volatile uint8_t a = 200, b = 7;
volatile int8_t c = -100, d = 7;
void compute(void)
{
    result[0] = a * b;
    result[1] = a / b;
    result[2] = a % b;
    /* Signed division truncates toward zero: -14 here, and -2 for the remainder. */
    result[3] = (uint8_t)(c / d);
    result[4] = (uint8_t)(c % d);
}

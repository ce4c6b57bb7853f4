/* Sixteen-bit multiply, divide and modulo. */
#include <stdint.h>
/* Stores unsigned and signed 16-bit results, some split into two bytes with the low one first. */
uint8_t result[8];
volatile uint16_t e = 54321, f = 123;
volatile int16_t g = -20000, h = 37;
void compute(void)
{
    /* Only 16 bits are kept: 6681483 becomes 0xF38B. */
    uint16_t p = e * f;
    result[0] = p; result[1] = p >> 8;
    result[2] = e / f;
    result[3] = e % f;
    int16_t r = g / h;
    result[4] = r; result[5] = r >> 8;
    int16_t s = g % h;
    result[6] = s;
    result[7] = (uint8_t)(g * h);
}

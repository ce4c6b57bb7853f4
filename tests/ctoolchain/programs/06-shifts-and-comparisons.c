/* Shifts and comparisons. */
#include <stdint.h>
/* Shifts by an amount known only at run time, then stores comparisons as 0 or 1. */
uint8_t result[12];
volatile uint8_t n = 3;
volatile uint16_t u = 0xB3C5;
volatile int16_t s = -1234;
void compute(void)
{
    /* Bits past 16 are dropped: 0xB3C5 << 3 becomes 0x9E28. */
    uint16_t left = u << n;
    uint16_t right = u >> n;
    /* A signed shift rounds down: -1234 >> 3 is -155. */
    int16_t arithmetic = s >> n;
    result[0] = left; result[1] = left >> 8;
    result[2] = right; result[3] = right >> 8;
    result[4] = arithmetic; result[5] = arithmetic >> 8;
    result[6] = u > 0x8000;
    result[7] = s < -1000;
    result[8] = s >= -1234;
    result[9] = u == 0xB3C5;
    result[10] = u != 0xB3C5;
    result[11] = (uint8_t)(n << 5);
}

/* Loops, rotations and bit tests. */
#include <stdint.h>
/* Stores the outcome of counted loops, shifts, a nibble swap and masks on run-time values. */
uint8_t result[10];
volatile uint8_t n = 9, v = 0x96;
volatile uint16_t wide = 0x8421;
void compute(void)
{
    uint8_t count = n, total = 0;
    do {
        /* Adds 9 down to 1, which is 45; the body runs before the test. */
        total += count;
    } while (--count);
    result[0] = total;
    uint8_t w = v;
    uint8_t left = w << 1;
    uint8_t right = w >> 1;
    result[1] = left;
    result[2] = right;
    /* Swaps the nibbles: 0x96 becomes 0x69. */
    result[3] = (uint8_t)((w << 4) | (w >> 4));
    uint8_t k = 0;
    for (uint8_t i = 0; i != n; ++i)
        k ^= i;
    result[4] = k;
    result[5] = (w & 0x80) ? 1 : 2;
    uint16_t x = wide;
    result[6] = (uint8_t)((x << 1) >> 8);
    result[7] = (uint8_t)(x >> 1);
    uint8_t m = v;
    /* 0x96 and 9 share no bits, so this gives 0 and the complement 0xFF. */
    m &= n;
    m = ~m;
    result[8] = m;
    result[9] = v | 0x21;
}

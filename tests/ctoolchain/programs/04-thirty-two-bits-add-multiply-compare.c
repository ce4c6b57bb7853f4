/* Thirty-two bits: add, multiply, compare. */
#include <stdint.h>
/* Stores chosen bytes of 32-bit results, so carries between bytes show: the product 2345683 is
   0x23CAD3. */
uint8_t result[7];
volatile uint32_t a = 3000000000UL, b = 123457UL;
void compute(void)
{
    uint32_t sum = a + b;
    uint32_t product = b * 19UL;
    result[0] = sum; result[1] = sum >> 16; result[2] = sum >> 24;
    result[3] = product; result[4] = product >> 8; result[5] = product >> 16;
    /* a has its top bit set, so only an unsigned comparison gives 1. */
    result[6] = a > b;
}

/* Eight-bit arithmetic. */
#include <stdint.h>
/* Stores the low byte of sums, differences, bit operations and comparisons; volatile operands make
   the compiler compute at run time: 200 + 77 gives 21. */
uint8_t result[12];
volatile uint8_t a = 200, b = 77;
volatile int8_t c = -100, d = 37;
void compute(void)
{
    result[0] = a + b;
    result[1] = a - b;
    result[2] = b - a;
    result[3] = a & b;
    result[4] = a | b;
    result[5] = a ^ b;
    result[6] = (uint8_t)(c + d);
    result[7] = (uint8_t)(c - d);
    result[8] = a > b;
    result[9] = c < d;
    result[10] = (uint8_t)(-c);
    result[11] = ~a;
}

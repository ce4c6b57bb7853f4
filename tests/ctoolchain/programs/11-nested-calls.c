/* Nested calls to the depth of the return stack (8: compute is the first
 * level, f7 the eighth), and arguments of mixed sizes. */
#include <stdint.h>
uint8_t result[5];
static uint8_t f7(uint8_t v) { return v + 7; }
static uint8_t f6(uint8_t v) { return f7(v) ^ 0x06; }
static uint8_t f5(uint8_t v) { return f6(v) + 5; }
static uint8_t f4(uint8_t v) { return f5(v) - 4; }
static uint8_t f3(uint8_t v) { return f4(v) + 3; }
static uint8_t f2(uint8_t v) { return f3(v) + f3(v + 1); }
static uint8_t f1(uint8_t v) { return f2(v) ^ 0x55; }
static uint16_t both(uint8_t a, uint16_t b, uint8_t c) { return a + b * c; }
void compute(void)
{
    result[0] = f1(1);
    result[1] = f1(50);
    uint16_t v = both(7, 1000, 3);
    result[2] = v;
    result[3] = v >> 8;
    result[4] = f7(f7(1));
}

/* Switch statements dense and sparse. */
#include <stdint.h>
/* Runs one switch over neighbouring values and one over scattered 16-bit values, and keeps what
   each returns. */
uint8_t result[10];
static uint8_t dense(uint8_t k)
{
    switch (k) {
    case 0: return 11;
    case 1: return 22;
    case 2: return 33;
    case 3: return 44;
    case 4: return 55;
    case 5: return 66;
    case 6: return 77;
    default: return 99;
    }
}
static uint8_t sparse(uint16_t k)
{
    switch (k) {
    case 3: return 1;
    case 300: return 2;
    case 4000: return 3;
    case 65000: return 4;
    default: return 5;
    }
}
volatile uint8_t base = 0;
void compute(void)
{
    uint8_t i;
    /* i = 7 is one past the last case and must take the default, 99. */
    for (i = 0; i < 8; i++)
        result[i] = dense(base + i);
    /* Two answers share a byte: 2 + 4 * 10 = 42, and 3 + 5 * 10 = 53 on the next line. */
    result[8] = sparse(300) + sparse(65000) * 10;
    result[9] = sparse(base + 4000) + sparse(7) * 10;
}

/* Constant tables in program memory. */
#include <stdint.h>
/* Reads constant arrays by run-time index, in a loop and through a pointer. */
uint8_t result[8];
const uint8_t squares[] = {0, 1, 4, 9, 16, 25, 36, 49, 64, 81};
const uint16_t powers[] = {1, 10, 100, 1000, 10000};
const char text[] = "LUMO";
volatile uint8_t at = 7;
void compute(void)
{
    uint8_t i;
    uint16_t sum = 0;
    result[0] = squares[at];
    result[1] = squares[at - 4];
    for (i = 0; i < 5; i++)
        sum += powers[i];
    /* The five powers add up to 11111, or 0x2B67, so both bytes matter. */
    result[2] = sum;
    result[3] = sum >> 8;
    result[4] = text[at - 5];
    /* The size is 5, since the closing zero counts. */
    result[5] = sizeof text;
    const uint8_t *p = squares;
    result[6] = p[9];
    result[7] = text[0] + text[3];
}

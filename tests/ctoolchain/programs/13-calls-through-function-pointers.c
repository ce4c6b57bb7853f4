/* Calls through function pointers (which take no arguments: the compiler
 * passes none through a pointer, so the values go in globals): a table of
 * them in RAM, one passed as an argument, one chosen at run time. */
#include <stdint.h>
uint8_t result[6];
typedef uint8_t (*operation)(void);
static uint8_t x, y;
static uint8_t add(void) { return x + y; }
static uint8_t sub(void) { return x - y; }
static uint8_t mix(void) { return (x << 1) ^ y; }
operation operations[3] = {add, sub, mix};
volatile uint8_t which = 2;
static uint8_t apply(operation op, uint8_t a, uint8_t b)
{
    x = a;
    y = b;
    return op();
}
void compute(void)
{
    uint8_t i;
    for (i = 0; i < 3; i++)
        result[i] = apply(operations[i], 100, 7);
    result[3] = apply(operations[which], 9, 3);
    result[4] = apply(sub, 3, 9);
    operation chosen = which ? add : sub;
    result[5] = apply(chosen, 40, 2);
}

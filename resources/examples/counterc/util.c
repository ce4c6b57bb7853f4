#include "counter.h"

static unsigned char calls;

unsigned char step(unsigned char value, unsigned char amount)
{
    calls++;
    return value + amount + 1;
}

/* A counter that adds a growing step on every round, keeps a running
 * total, and copies the count to a fixed RAM cell once per eight rounds. */
#include "counter.h"

unsigned char ticks;
unsigned int total = 100;
__at(0x40) unsigned char port_image;

void main(void)
{
    unsigned char i;

    for (;;) {
        for (i = 0; i < 8; i++) {
            ticks = step(ticks, i);
            total += ticks;
            wait_cycles(20);
        }
        port_image = ticks;
    }
}

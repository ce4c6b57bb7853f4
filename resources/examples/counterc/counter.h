#ifndef COUNTER_H
#define COUNTER_H

/* Rounds of the main loop so far. */
extern unsigned char ticks;

/* The next counter value: value + amount + 1 (util.c). */
unsigned char step(unsigned char value, unsigned char amount);

/* Spins `count` rounds (delay.asm). */
void wait_cycles(unsigned char count);

#endif

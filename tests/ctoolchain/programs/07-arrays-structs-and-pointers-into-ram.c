/* Arrays, structs and pointers into RAM. */
#include <stdint.h>
/* Fills buffer with 10 to 14 through a pointer, derives two structs from it, and reads everything
   back by index and by pointer. */
struct point { uint8_t x; int16_t y; };
uint8_t result[8];
struct point points[2];
uint8_t buffer[5];
static void fill(uint8_t *to, uint8_t count, uint8_t start)
{
    /* The test uses the count before the decrement, so a count of 0 writes nothing. */
    while (count--)
        *to++ = start++;
}
void compute(void)
{
    uint8_t i;
    fill(buffer, sizeof buffer, 10);
    for (i = 0; i < 2; i++) {
        points[i].x = buffer[i] * 2;
        /* Widened before the arithmetic: for i = 1 this is -14 * 100 = -1400, too big for one
           byte. */
        points[i].y = -(int16_t)buffer[i + 3] * 100;
    }
    struct point *p = &points[1];
    result[0] = p->x;
    result[1] = p->y;
    result[2] = p->y >> 8;
    result[3] = points[0].x + points[1].x;
    uint8_t *q = buffer;
    result[4] = q[4];
    result[5] = *(q + 2);
    for (i = 0; i < 2; i++)
        result[6 + i] = buffer[i] + buffer[4 - i];
}

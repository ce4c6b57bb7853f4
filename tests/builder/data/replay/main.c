/* From zeroed globals, count steps through 4, 7, 9, 10 and total reaches 30. */
unsigned char count;
unsigned char total;
__at(0x30) unsigned char flags;

unsigned char add(unsigned char a, unsigned char b);

void main(void)
{
    unsigned char i;
    for (i = 4; i != 0; i--) {
        count = add(count, i);
        total += count;
    }
    flags = 1;
    while (1)
        ;
}

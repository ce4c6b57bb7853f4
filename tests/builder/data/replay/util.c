/* Adds modulo 256 where unsigned char has 8 bits: 200 + 100 returns 44. */
unsigned char add(unsigned char a, unsigned char b)
{
    return a + b;
}

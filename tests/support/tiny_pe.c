/* The smallest real PE32 image the mingw toolchain makes: a stub to pack, an image to walk. */
int main(void) { return 0; }

/* The smallest real image a mingw toolchain makes (PE32 or PE32+): a stub to pack, an image to walk. */
int main(void) { return 0; }

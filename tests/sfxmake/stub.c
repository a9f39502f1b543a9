/* A real PE32 image from the mingw toolchain, standing in for the launcher stub. */
int main(void) { return 0; }

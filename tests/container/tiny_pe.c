/* A real PE32 image from the mingw toolchain, for the certificate-table walk. */
int main(void) { return 0; }

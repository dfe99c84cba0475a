#include <cstdio>
int main() { std::puts("usage: romrun ROM [--frames N] [--interp|--native]"); return 2; }

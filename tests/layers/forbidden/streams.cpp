// A program file that writes to standard output itself.
void F() { std::printf("x"); }

// A program file that ends the process itself.
void F() { std::exit(1); }

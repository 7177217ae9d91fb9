// A program file that opens a host file itself.
std::FILE* F() { return std::fopen("x", "r"); }

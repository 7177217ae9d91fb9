// A program file that reads the environment.
const char* F() { return getenv("HOME"); }

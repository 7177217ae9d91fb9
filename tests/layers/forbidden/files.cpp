// A program file that opens a host file itself.
void F() {
  std::FILE* file = std::fopen("x", "r");
  (void)file;
}

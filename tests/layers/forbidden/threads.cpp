// A program file that starts a thread.
void F() {
  std::thread worker([] {});
  worker.join();
}

// A program file that reads a host clock.
long F() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

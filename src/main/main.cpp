// veltrix: the art-pack viewer on the emulated PC.
#include <iostream>

#include "platform/frontends/launcher/launcher.h"
#include "shell/main_sequence.h"

int main(int argc, char** argv) {
  run::Options options;
  std::string err;
  if (!launcher::ParseOptions({argv + 1, argv + argc}, &options, &err)) {
    std::cerr << "veltrix: " << err << "\nTry 'veltrix --help'.\n";
    return run::kUsageExitCode;
  }
  if (options.help) {
    std::cout << launcher::UsageText();
    return 0;
  }
  return launcher::Launch(options, MainSequence);
}

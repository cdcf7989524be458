// Prints the file this program was loaded from, as the updater resolves it at startup:
// what the installation test runs directly and through the dynamic loader.
#include <cstdio>

#include "updater/updater.hpp"

int main() {
  auto program = updater::this_program();
  if (!program) {
    std::fprintf(stderr, "%s\n", program.chyba().c_str());
    return 1;
  }
  std::printf("%s\n", program->path.c_str());
  return 0;
}

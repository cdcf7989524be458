// The development key pair of a build tree, made by CMake at configure time (try_run):
//
//   vyvojovy_kluc DIR
//
// writes DIR/tarvel-vyvoj.pub, DIR/tarvel-vyvoj.key (mode 0600) and
// DIR/tarvel-vyvoj.pub.base64 (the 152 characters the build embeds), unless they are all
// there already, and prints the Base64 line. The secret key never leaves the build tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "minisign_tajny.hpp"

namespace {

bool zapis(const std::string& cesta, const std::string& text, mode_t prava) {
  int fd = ::open(cesta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, prava);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::close(fd) == 0 && ok;
  return ok;
}

bool existuje(const std::string& cesta) { return ::access(cesta.c_str(), F_OK) == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "použitie: vyvojovy_kluc PRIECINOK\n");
    return 2;
  }
  const std::string zaklad = std::string(argv[1]) + "/tarvel-vyvoj";
  const std::string pub = zaklad + ".pub", key = zaklad + ".key", b64 = zaklad + ".pub.base64";
  if (existuje(pub) && existuje(key) && existuje(b64)) {
    std::ifstream f(b64);
    std::string riadok((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::fputs(riadok.c_str(), stdout);
    return 0;
  }
  // A half-made pair (an interrupted run) is made anew as a whole.
  ::unlink(pub.c_str());
  ::unlink(key.c_str());
  ::unlink(b64.c_str());
  auto kluce = tarvel::podpis::generuj_kluce();
  if (!kluce) {
    std::fprintf(stderr, "%s\n", kluce.chyba().c_str());
    return 1;
  }
  const std::string base64 = tarvel::podpis::base64(kluce->verejny);
  if (!zapis(key, kluce->tajny, 0600) || !zapis(pub, kluce->verejny, 0644) || !zapis(b64, base64, 0644)) {
    std::perror(zaklad.c_str());
    return 1;
  }
  std::fputs(base64.c_str(), stdout);
  return 0;
}

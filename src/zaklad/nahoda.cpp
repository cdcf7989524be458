/*
 * Fills the buffer through getrandom, retrying after EINTR and after short reads, aborts on any
 * other failure, and then writes each byte as two lower-case hex digits.
 */
#include "zaklad/nahoda.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tarvel {

std::string nahodny_hex(std::size_t bajtov) {
  std::vector<unsigned char> b(bajtov);
  std::size_t mam = 0;
  while (mam < b.size()) {
    ssize_t n = getrandom(b.data() + mam, b.size() - mam, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("getrandom");
      std::abort();
    }
    mam += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string von;
  von.reserve(2 * bajtov);
  for (unsigned char c : b) {
    // High nibble first: the byte 0x3c becomes "3c".
    von += hex[c >> 4];
    von += hex[c & 15];
  }
  return von;
}

}  // namespace tarvel

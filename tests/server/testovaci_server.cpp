/*
 * A loopback HTTP server for tests. The constructor binds a kernel-chosen port and starts an
 * accept thread. Each accepted connection gets its own thread, which reads the headers and a
 * Content-Length body, records the request under zamok_, asks the handler for an answer,
 * optionally waits, sends the raw bytes and closes. The destructor sets konci_, wakes delayed
 * handlers through koniec_, wakes the accept poll through the pipe, and joins every thread.
 */
#include "server/testovaci_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace tarvel::testy {

std::string odpoved(int status, const std::string& content_type, const std::string& telo,
                    const std::string& dalsie_hlavicky) {
  std::string o = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  if (!content_type.empty()) o += "Content-Type: " + content_type + "\r\n";
  // Content-Length counts bytes of telo, so "ahoj" gives 4. Each line in dalsie_hlavicky must
  // already end in CRLF, because the blank line follows it directly.
  o += "Content-Length: " + std::to_string(telo.size()) + "\r\nConnection: close\r\n";
  o += dalsie_hlavicky;
  return o + "\r\n" + telo;
}

TestovaciServer::TestovaciServer(Obsluha obsluha) : obsluha_(std::move(obsluha)) {
  pocuva_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back into a.
  a.sin_port = 0;
  socklen_t dlzka = sizeof a;
  if (pocuva_ < 0 || bind(pocuva_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(pocuva_, 64) != 0 || getsockname(pocuva_, reinterpret_cast<sockaddr*>(&a), &dlzka) != 0 ||
      pipe2(zastav_, O_CLOEXEC) != 0) {
    // On any failure port_ stays 0 and no accept thread starts. The destructor still closes
    // whichever descriptors were opened.
    return;
  }
  port_ = ntohs(a.sin_port);
  prijimac_ = std::thread([this] { prijimaj(); });
}

TestovaciServer::~TestovaciServer() {
  konci_ = true;
  koniec_.notify_all();
  // One byte in the pipe wakes the poll in prijimaj, which has no timeout.
  if (zastav_[1] >= 0) (void)!write(zastav_[1], "x", 1);
  if (prijimac_.joinable()) prijimac_.join();
  // prijimac_ is joined first, so no connection thread can be added while spojenia_ is walked.
  for (auto& s : spojenia_) s.join();
  for (int fd : {pocuva_, zastav_[0], zastav_[1]}) {
    if (fd >= 0) close(fd);
  }
}

std::string TestovaciServer::adresa(const std::string& hostitel) const {
  return "http://" + hostitel + ":" + std::to_string(port_);
}

std::vector<PrijataZiadost> TestovaciServer::ziadosti() const {
  std::lock_guard z(zamok_);
  return ziadosti_;
}

void TestovaciServer::prijimaj() {
  for (;;) {
    pollfd p[2] = {{pocuva_, POLLIN, 0}, {zastav_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    // The stop check comes before accept, so a pending connection is not taken once stopping.
    if (p[1].revents != 0 || konci_) return;
    int s = accept4(pocuva_, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) continue;
    std::lock_guard z(zamok_);
    spojenia_.emplace_back([this, s] { obsluz(s); });
  }
}

namespace {

// Reads until `pred` holds or the peer closes; gives up after 10 s without data.
template <class P>
bool citaj_kym(int s, std::string& buf, P pred, const std::atomic<bool>& konci) {
  char blok[4096];
  while (!pred()) {
    pollfd p{s, POLLIN, 0};
    // The 100 ms timeout lets konci_ be checked at least that often while no data arrives.
    int r = poll(&p, 1, 100);
    if (konci) return false;
    if (r == 0) continue;
    ssize_t n = read(s, blok, sizeof blok);
    // Zero means the peer closed; negative is a read error.
    if (n <= 0) return false;
    buf.append(blok, static_cast<std::size_t>(n));
  }
  return true;
}

std::string male(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

void TestovaciServer::obsluz(int s) {
  std::string buf;
  PrijataZiadost z;
  bool ok = citaj_kym(s, buf, [&] { return buf.find("\r\n\r\n") != std::string::npos; }, konci_);
  if (ok) {
    std::size_t koniec_hlavy = buf.find("\r\n\r\n");
    std::string hlava = buf.substr(0, koniec_hlavy);
    // Body bytes that arrived in the same read as the headers start telo.
    std::string telo = buf.substr(koniec_hlavy + 4);
    std::size_t riadok = hlava.find("\r\n");
    std::string prvy = hlava.substr(0, riadok);
    std::size_t m1 = prvy.find(' ');
    std::size_t m2 = prvy.rfind(' ');
    z.metoda = prvy.substr(0, m1);
    // For "GET /a HTTP/1.1", m1 is 3 and m2 is 6, so ciel is "/a".
    z.ciel = prvy.substr(m1 + 1, m2 - m1 - 1);
    while (riadok != std::string::npos) {
      std::size_t dalsi = hlava.find("\r\n", riadok + 2);
      std::string h = hlava.substr(riadok + 2, dalsi == std::string::npos ? std::string::npos : dalsi - riadok - 2);
      z.surove_hlavicky.push_back(h);
      std::size_t dvojbodka = h.find(':');
      if (dvojbodka != std::string::npos) {
        std::string hodnota = h.substr(dvojbodka + 1);
        hodnota.erase(0, hodnota.find_first_not_of(' '));
        // Names are lowercased so lookups match whatever case was sent. For a repeated name the
        // last value wins.
        z.hlavicky[male(h.substr(0, dvojbodka))] = hodnota;
      }
      riadok = dalsi;
    }
    std::size_t dlzka = z.ma("content-length") ? std::stoul(z.hodnota("content-length")) : 0;
    citaj_kym(s, telo, [&] { return telo.size() >= dlzka; }, konci_);
    z.telo = telo;
    {
      std::lock_guard zz(zamok_);
      // The request is recorded before the handler runs, so tests see it even while its answer is
      // delayed.
      ziadosti_.push_back(z);
    }
    Naspat n = obsluha_(z);
    if (n.oneskorenie.count() > 0) {
      std::unique_lock zz(zamok_);
      // Waiting on koniec_ lets the destructor cut the delay short.
      koniec_.wait_for(zz, n.oneskorenie, [&] { return konci_.load(); });
    }
    if (!konci_) {
      std::size_t poslane = 0;
      while (poslane < n.surove.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. The loop resends
        // whatever a partial send left.
        ssize_t w = send(s, n.surove.data() + poslane, n.surove.size() - poslane, MSG_NOSIGNAL);
        if (w <= 0) break;
        poslane += static_cast<std::size_t>(w);
      }
    }
  }
  shutdown(s, SHUT_RDWR);
  close(s);
}

}  // namespace tarvel::testy

#pragma once
// A plain-HTTP server on 127.0.0.1 for tests, written on raw sockets so that a test
// decides every byte of the answer (statuses, charsets, broken bodies, delays) and sees
// every byte of the request.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvel::testy {

struct PrijataZiadost {
  std::string metoda;
  std::string ciel;  // the request target as sent (origin or absolute form)
  std::map<std::string, std::string> hlavicky;  // names in lower case
  std::vector<std::string> surove_hlavicky;      // the header lines as sent
  std::string telo;
  bool ma(const std::string& meno) const { return hlavicky.count(meno) > 0; }
  std::string hodnota(const std::string& meno) const {
    auto it = hlavicky.find(meno);
    return it == hlavicky.end() ? std::string() : it->second;
  }
};

struct Naspat {
  std::string surove;  // the whole answer, bytes as they go out
  std::chrono::milliseconds oneskorenie{0};
};

// A complete HTTP/1.1 answer with Content-Length and "Connection: close".
std::string odpoved(int status, const std::string& content_type, const std::string& telo,
                    const std::string& dalsie_hlavicky = "");

class TestovaciServer {
 public:
  using Obsluha = std::function<Naspat(const PrijataZiadost&)>;
  explicit TestovaciServer(Obsluha obsluha);
  ~TestovaciServer();
  TestovaciServer(const TestovaciServer&) = delete;
  TestovaciServer& operator=(const TestovaciServer&) = delete;

  int port() const { return port_; }
  std::string adresa(const std::string& hostitel = "127.0.0.1") const;
  std::vector<PrijataZiadost> ziadosti() const;

 private:
  void prijimaj();
  void obsluz(int spojenie);

  Obsluha obsluha_;
  int pocuva_ = -1;
  int port_ = 0;
  int zastav_[2] = {-1, -1};
  std::atomic<bool> konci_{false};
  mutable std::mutex zamok_;
  std::condition_variable koniec_;
  std::vector<PrijataZiadost> ziadosti_;
  std::vector<std::thread> spojenia_;
  std::thread prijimac_;
};

}  // namespace tarvel::testy

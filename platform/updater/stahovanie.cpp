#include "updater/stahovanie.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "libcurl/curl_rukovat.hpp"
#include "updater/manifest.hpp"

namespace updater {
namespace {

using tarvel::Chyba;
using tarvel::Vysledok;

constexpr long max_redirects = 10;
constexpr long kBuffer = 256L * 1024;

// The largest piece the following thread reads at once: a stopped transfer waits for at
// most this much of the hash.
constexpr std::size_t kPiece = 1024 * 1024;
// Unread bytes that wake a following thread that has caught up: waking it for every TLS
// record (16 KiB) would cost a system call and a thread switch per record.
constexpr std::size_t kWake = 256 * 1024;

// Runs a request's `follow` over the body on a thread of its own, behind the transfer.
// The receiving thread publishes how far the body is filled; the following thread reads
// only bytes that are published and not yet read, which the receiving thread no longer
// writes, so the two share the buffer without a copy. The buffer moves only after
// drain(), when nothing is left to read in it. The lock is held only to exchange these
// counts, never while bytes are received or read.
class Follower {
 public:
  // The requesting thread. Where no thread can be started, `follow` runs in publish() on
  // the receiving thread instead, as each chunk arrives: slower, otherwise the same.
  explicit Follower(const OnBody& follow) : follow_(follow) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      inline_ = true;
    } catch (const std::bad_alloc&) {
      inline_ = true;
    }
  }
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;
  // The requesting thread: a follower that download() did not end stops here.
  ~Follower() { end(false); }

  // The receiving thread (libcurl's callback), after a chunk joined the body: the body so
  // far, from its first byte. Rethrows the exception of a `follow` that failed, which ends
  // the transfer as a failure of the receiving thread's own would.
  void publish(std::span<const std::uint8_t> body) {
    if (inline_) {
      follow_(body.subspan(read_));
      read_ = body.size();
      return;
    }
    std::exception_ptr failed;
    bool wake = false;
    {
      std::lock_guard lock(m_);
      data_ = body.data();
      published_ = body.size();
      failed = failure_;
      wake = published_ - read_ >= kWake;
    }
    if (wake) ready_.notify_all();
    if (failed) std::rethrow_exception(failed);
  }

  // The receiving thread, before the body's buffer moves: returns when nothing reads the
  // old buffer any more (all of it has been read, or `follow` failed and reads no more).
  void drain() {
    if (inline_) return;
    std::unique_lock lock(m_);
    if (read_ == published_) return;
    ready_.notify_all();  // the following thread may sleep with fewer than kWake bytes unread
    ready_.wait(lock, [&] { return read_ == published_ || failure_; });
  }

  // The requesting thread, once the transfer is over. `read_all`: the transfer succeeded,
  // the thread reads every published byte first; otherwise it stops after the piece it
  // reads. Joins the thread. The exception of a `follow` that failed, if any.
  std::exception_ptr end(bool read_all) {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(m_);
        (read_all ? ending_ : stopping_) = true;
      }
      ready_.notify_all();
      thread_.join();
    }
    return failure_;
  }

 private:
  // The following thread.
  void run() {
    std::unique_lock lock(m_);
    for (;;) {
      ready_.wait(lock, [&] { return stopping_ || ending_ || read_ < published_; });
      if (stopping_ || read_ == published_) return;
      const std::span piece(data_ + read_, std::min(published_ - read_, kPiece));
      lock.unlock();
      std::exception_ptr failed;
      try {
        follow_(piece);
      } catch (const std::exception&) {
        // Taken to the receiving thread, where it ends the transfer (publish, end).
        failed = std::current_exception();
      }
      lock.lock();
      read_ += piece.size();
      failure_ = failed;
      ready_.notify_all();  // drain() may wait for this piece
      if (failure_) return;
    }
  }

  const OnBody& follow_;
  bool inline_ = false;
  std::mutex m_;
  // Both directions: bytes to read or the end for the following thread, the last piece
  // read for drain(). Never do both wait at once: drain() waits only while bytes are unread.
  std::condition_variable ready_;
  const std::uint8_t* data_ = nullptr;
  std::size_t published_ = 0;
  std::size_t read_ = 0;  // in inline mode, touched by the receiving thread only
  bool ending_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

// State of one transfer, touched only by libcurl's callbacks on the requesting thread and
// by download() after curl_easy_perform returned; the body's bytes are also read by the
// follower's thread, as Follower allows.
struct Receiver {
  CURL* handle = nullptr;
  const DownloadRequest* request = nullptr;
  Bytes body;
  std::optional<std::uint64_t> total;  // the final answer's Content-Length
  bool head_seen = false;                // the first chunk of the body has come
  // Set by a callback that ends the transfer; wins over libcurl's code.
  std::string failure;
  bool out_of_memory = false;
  // After body: ends (joins) before the body's buffer is freed, whatever way download()
  // returns.
  std::optional<Follower> follower;

  // Every move of the body's buffer: none while the follower reads it.
  void reserve(std::size_t capacity) {
    if (follower) follower->drain();
    body.reserve(capacity);
  }
};

// Backs a large buffer with huge pages where the kernel leaves that to the program
// (transparent huge pages in "madvise" mode, Debian's default). Filling a package of
// 100 MB page by page costs 25 600 page faults, which took longer than receiving and
// decrypting it; with 2 MiB pages it is some fifty. Best effort: nothing changes where
// the kernel refuses.
void huge_pages(const std::uint8_t* data, std::size_t size) {
#if defined(__linux__)
  constexpr std::uintptr_t huge = 2u * 1024 * 1024;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

std::string too_big(const DownloadRequest& r) {
  return r.what + " je väčší ako " + size_text(r.limits.max_size);
}

// The body callback's work; may throw (memory, the caller's chunk or follow function).
// Returns the failure that ends the transfer, or "" to go on.
std::string receive(Receiver& r, const std::uint8_t* bytes, std::size_t n) {
  if (!r.head_seen) {
    // The first chunk of the final response (libcurl passes no bodies of redirects): its
    // head, with Content-Length if any, is complete now.
    r.head_seen = true;
    // A final answer outside 2xx (a 3xx without Location; 4xx/5xx are stopped by
    // CURLOPT_FAILONERROR) fails without its body reaching the caller.
    long status = 0;
    if (curl_easy_getinfo(r.handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && (status < 200 || status > 299)) {
      return "HTTP " + std::to_string(status);
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(r.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      r.total = static_cast<std::uint64_t>(length);
      if (*r.total > r.request->limits.max_size) return too_big(*r.request);
      // One allocation of the announced size: the body never moves and occupies its own
      // length. Without a total the vector grows geometrically instead.
      r.reserve(*r.total);
      huge_pages(r.body.data(), r.body.capacity());
    }
  }
  const std::uint64_t max_size = r.request->limits.max_size;
  if (n > max_size - r.body.size()) return too_big(*r.request);
  if (r.body.size() + n > r.body.capacity()) {
    // Without a total: double, but never past the cap. The vector's own growth would
    // double past it, and a body near the cap would then hold nearly twice the cap.
    const std::uint64_t doubled = std::max<std::uint64_t>(2 * r.body.capacity(), kBuffer);
    r.reserve(static_cast<std::size_t>(std::min(std::max(doubled, r.body.size() + n), max_size)));
  }
  r.body.insert(r.body.end(), bytes, bytes + n);
  if (r.follower) r.follower->publish(r.body);
  if (r.request->on_chunk) r.request->on_chunk(std::span(bytes, n), r.total);
  return {};
}

// Nothing may throw through libcurl's C frames or out of download(): an exception of
// `work` becomes Receiver::failure (or out_of_memory, which needs no allocation). Whether
// `work` ran through.
template <class Work>
bool without_exceptions(Receiver& r, Work&& work) noexcept {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    r.out_of_memory = true;
  } catch (const std::exception& e) {
    try {
      r.failure = e.what();
    } catch (const std::bad_alloc&) {
      r.out_of_memory = true;
    }
  }
  return false;
}

// The requesting thread, inside curl_easy_perform. A failure returns a short count, which
// ends the transfer with CURLE_WRITE_ERROR.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& r = *static_cast<Receiver*>(user);
  const std::size_t n = size * count;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  const bool ran = without_exceptions(r, [&] { r.failure = receive(r, bytes, n); });
  return ran && r.failure.empty() ? n : 0;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string describe(CURLcode code, const char* detail, const Receiver& r) {
  std::string what;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      what = "adresa servera sa nenašla";
      break;
    case CURLE_COULDNT_CONNECT:
      what = "server nie je dostupný";
      break;
    case CURLE_OPERATION_TIMEDOUT: {
      // The whole request's limit, or else the connect limit or the low-speed guard.
      const auto& total = r.request->limits.total;
      curl_off_t elapsed_us = 0;
      if (curl_easy_getinfo(r.handle, CURLINFO_TOTAL_TIME_T, &elapsed_us) != CURLE_OK) elapsed_us = 0;
      if (total && elapsed_us / 1000 >= total->count()) {
        auto ms = total->count();
        what = "vypršal čas (" + (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms") + ")";
      } else {
        what = "prenos sa zastavil";
      }
      break;
    }
    case CURLE_PARTIAL_FILE:
      // Says all there is; libcurl's detail would repeat it.
      return "prenos sa prerušil (prijatých " + std::to_string(r.body.size()) + " B" +
             (r.total ? " z " + std::to_string(*r.total) + " B" : std::string()) + ")";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      what = "spojenie sa prerušilo";
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      what = "TLS zlyhalo";
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      what = "nepovolený protokol";
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      what = "priveľa presmerovaní";
      break;
    case CURLE_URL_MALFORMAT:
      what = "neplatná adresa";
      break;
    case CURLE_FILESIZE_EXCEEDED:
      return too_big(*r.request);
    default:
      what = "prenos zlyhal";
      break;
  }
  return what + ": " + (detail[0] != '\0' ? detail : curl_easy_strerror(code));
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t mib = 1024 * 1024;
  if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  return std::to_string(bytes) + " B";
}

DownloadLimits manifest_limits(std::chrono::milliseconds timeout) {
  DownloadLimits l;
  l.total = timeout;
  l.connect = timeout;
  l.max_size = max_manifest_size;
  return l;
}

DownloadLimits package_limits(std::chrono::milliseconds connect, std::chrono::milliseconds total,
                              std::uint64_t max_size) {
  DownloadLimits l;
  l.total = total;
  l.connect = connect;
  l.low_speed_bytes = 1024;
  l.low_speed_time = std::chrono::seconds(60);
  l.max_size = max_size;
  return l;
}

Vysledok<Bytes> download(const DownloadRequest& request) {
  tarvel::curl::Easy h = tarvel::curl::nova_rukovat();
  if (!h) return Chyba{"curl_easy_init zlyhal"};

  Receiver r;
  r.handle = h.get();
  r.request = &request;
  char detail[CURL_ERROR_SIZE] = {};
  tarvel::curl::Zoznam headers;
  const std::string accept = "Accept: " + request.accept;
  if (!tarvel::curl::pridaj(headers, accept.c_str())) return Chyba{curl_easy_strerror(CURLE_OUT_OF_MEMORY)};

  const auto& l = request.limits;
  tarvel::curl::Nastavovac n(h.get());
  n(CURLOPT_URL, request.url.c_str())
   (CURLOPT_NOSIGNAL, 1L)
   (CURLOPT_HTTPGET, 1L)
   (CURLOPT_HTTPHEADER, headers.get())
   (CURLOPT_PROTOCOLS_STR, "http,https")
   (CURLOPT_FOLLOWLOCATION, 1L)
   (CURLOPT_MAXREDIRS, max_redirects)
   // A request that starts on https never continues in plain text.
   (CURLOPT_REDIR_PROTOCOLS_STR, starts_with_nocase(request.url, "https://") ? "https" : "http,https")
   // Statuses of 400 and above end the transfer before their body is read.
   (CURLOPT_FAILONERROR, 1L)
   (CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(l.connect.count()))
   (CURLOPT_TIMEOUT_MS, l.total ? static_cast<long>(l.total->count()) : 0L)
   (CURLOPT_LOW_SPEED_LIMIT, l.low_speed_bytes)
   (CURLOPT_LOW_SPEED_TIME, static_cast<long>(l.low_speed_time.count()))
   // Refuses an announced length over the limit before any body; on_body keeps counting
   // for bodies without one.
   (CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(l.max_size))
   // libcurl's default 16 KiB hands a package to on_body in thousands of small pieces;
   // curl's own tool reads with 100 KiB.
   (CURLOPT_BUFFERSIZE, kBuffer)
   (CURLOPT_WRITEFUNCTION, &on_body)
   (CURLOPT_WRITEDATA, static_cast<void*>(&r))
   (CURLOPT_ERRORBUFFER, static_cast<char*>(detail));
  if (!n.ok()) return Chyba{n.chyba()};
  if (request.configure) {
    if (auto ok = request.configure(h.get()); !ok) return std::move(ok).vezmi_chybu();
  }

  if (request.follow) r.follower.emplace(request.follow);
  CURLcode code = curl_easy_perform(h.get());
  if (r.follower) {
    // Only a whole body is worth reading to its end. A failure of `follow` that the
    // transfer did not meet any more (it came after the last chunk) is the download's.
    const bool whole = code == CURLE_OK && r.failure.empty() && !r.out_of_memory;
    if (auto failed = r.follower->end(whole); failed && r.failure.empty() && !r.out_of_memory) {
      without_exceptions(r, [&] { std::rethrow_exception(failed); });
    }
  }
  if (r.out_of_memory) {
    return Chyba{"nedostatok pamäte" + (r.total ? " na " + size_text(*r.total) : std::string())};
  }
  if (!r.failure.empty()) return Chyba{r.failure};
  long status = 0;
  if (curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  if (code == CURLE_HTTP_RETURNED_ERROR) return Chyba{"HTTP " + std::to_string(status)};
  if (code != CURLE_OK) return Chyba{describe(code, detail, r)};
  // A redirect curl did not follow (no Location), or any other non-2xx final answer.
  if (status < 200 || status > 299) return Chyba{"HTTP " + std::to_string(status)};
  return std::move(r.body);
}

}  // namespace updater

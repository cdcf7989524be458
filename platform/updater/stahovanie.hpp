#pragma once
// One HTTP(S) GET into memory for the updater: the manifest and the package. A fresh
// libcurl easy handle per request; the component's options, then the caller's
// ConfigureClient (TLS profile, user agent).
//
// Protocols http and https only; at most 10 redirects, and a request that starts on https
// follows redirects to https only. A final status outside 2xx fails with "HTTP <status>".
// A body that breaks off before its announced length, or grows past max_size, fails.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "updater/updater.hpp"

namespace updater {

struct DownloadLimits {
  // Limit of the whole request; nullopt for none.
  std::optional<std::chrono::milliseconds> total;
  // Until the connection (and the TLS handshake) is up.
  std::chrono::milliseconds connect{std::chrono::seconds(120)};
  // Fewer than low_speed_bytes per second, averaged over low_speed_time: stalled. 0: off.
  long low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
  std::uint64_t max_size = 0;
};

// The manifest: `timeout` for the whole request, at most max_manifest_size bytes.
DownloadLimits manifest_limits(std::chrono::milliseconds timeout);
// A package: `connect` for the connection, `total` for the whole transfer, the low-speed
// guard (under 1 KiB/s for 60 s), at most `max_size` bytes (Config's package_timeout and
// max_package_size).
DownloadLimits package_limits(std::chrono::milliseconds connect, std::chrono::milliseconds total,
                              std::uint64_t max_size);

// Called inside the transfer for every chunk of the body, with the total length when the
// server announced one (Content-Length). Returns nothing; it must not throw (an exception
// ends the transfer with its text as the failure).
using OnChunk = std::function<void(std::span<const std::uint8_t> chunk, std::optional<std::uint64_t> total)>;

// Reads the body behind the transfer, on a thread of its own: every byte of the final
// response's body once, in order, in pieces of the body's own buffer (no second copy),
// while the next chunks arrive. Work too slow for the receiving thread (the signature's
// hash) goes here. When download() returns, it has read the whole body it returns and is
// never called again. It must not throw (an exception ends the transfer with its text as
// the failure, at the latest when the transfer ends).
using OnBody = std::function<void(std::span<const std::uint8_t> piece)>;

struct DownloadRequest {
  std::string url;
  // What is fetched, for the size failure: "manifest", "balík".
  std::string what;
  DownloadLimits limits;
  ConfigureClient configure;  // may be empty
  OnChunk on_chunk;           // may be empty
  OnBody follow;              // may be empty
  std::string accept = "*/*";
};

// The calling thread; blocks for the whole transfer. The body, or a short Slovak
// description ("HTTP 404", "server nie je dostupný: <libcurl's detail>", ...).
// When the total is announced the body is reserved once at that size, so a package
// occupies its own length and no more. Without one (chunked, or until the connection
// closes) the buffer doubles, but never past max_size: while it moves, old and new
// buffers coexist, at most 2 × max_size for a moment. The update server announces the
// length. Before the buffer moves, the transfer waits until `follow` has read it to its
// end; before download() returns, until `follow` has read the whole body (or, when the
// transfer failed, the piece it reads).
tarvel::Vysledok<Bytes> download(const DownloadRequest& request);

// "512 MiB", "1 MiB", "1500 B": for messages.
std::string size_text(std::uint64_t bytes);

}  // namespace updater

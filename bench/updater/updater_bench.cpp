// Update download figures: a package (100 MiB unless given in MiB) served by a local HTTP server (python3's
// http.server), downloaded as the update loop does it (libsoup on the main context, the minisign signature
// checked as the package streams in): seconds, throughput and the process's peak memory (VmHWM) over the
// package size. Then the install routine's slow part (which runs off the main thread): the check over the
// whole package, and the write beside the target, fsync and rename. Then the same download once more without a
// Content-Length (chunked), in a child process, since VmHWM only ever grows.
//   bench_updater [MiB] [--chunked]
#include "support/glib_owners.h"
#include "updater/http_client.h"
#include "updater/package.h"
#include "updater/update_loop.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Reports on stderr and exits with status 1.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_updater: %s\n", message.c_str());
  std::exit(1);
}

// kB of a "Vm…:" line of /proc/self/status.
long status_kib(const char* field) {
  // Returns the number after the field name, which strtol reads past the leading spaces, e.g.
  // "VmHWM:    123456 kB" gives 123456; the result is -1 when no line starts with field.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

// Runs a program with its stdout discarded and waits for it; a failed start or a nonzero exit ends
// the bench with the program's name and GLib's error message.
void run(const std::vector<std::string>& argv) {
  std::vector<const char*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  support::GErrorOut error;
  auto process = support::adopt(g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_STDOUT_SILENCE, error.out()));
  if (!process || !g_subprocess_wait_check(process.get(), nullptr, error.out())) die(argv[0] + ": " + error.message());
}

// Runs a program with this one's output.
void run_visible(const std::vector<std::string>& argv) {
  std::vector<const char*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  support::GErrorOut error;
  auto process = support::adopt(g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_NONE, error.out()));
  if (!process || !g_subprocess_wait_check(process.get(), nullptr, error.out())) die(argv[0] + ": " + error.message());
}

std::string base64_file(const fs::path& path) {
  // Reads the whole file and returns it base64-encoded; a file that cannot be read gives the
  // encoding of zero bytes.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  support::GCharPtr text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return text.get();
}

// python3's http.server on 127.0.0.1 and a free port, serving `directory`; stopped by PID when done.
class Server {
 public:
  explicit Server(const fs::path& directory) {
    // The script binds port 0 so the system picks a free port, prints that port as its first
    // stdout line, and serves directory; paths under /chunked/ are answered by hand in 1 MiB
    // chunks with no Content-Length, and the [9:] slice drops the nine characters of "/chunked/".
    const std::string script =
        "import functools, http.server, os, sys\n"
        "class Quiet(http.server.SimpleHTTPRequestHandler):\n"
        "    protocol_version = 'HTTP/1.1'\n"
        "    def log_message(self, *args): pass\n"
        "    def do_GET(self):\n"
        "        if not self.path.startswith('/chunked/'): return super().do_GET()\n"
        "        self.send_response(200)\n"
        "        self.send_header('Transfer-Encoding', 'chunked')\n"
        "        self.end_headers()\n"
        "        with open(os.path.join(sys.argv[1], self.path[9:]), 'rb') as f:\n"
        "            while piece := f.read(1 << 20): self.wfile.write(b'%x\\r\\n' % len(piece) + piece + b'\\r\\n')\n"
        "        self.wfile.write(b'0\\r\\n\\r\\n')\n"
        "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=sys.argv[1]))\n"
        "print(server.server_address[1], flush=True)\n"
        "server.serve_forever()\n";
    const char* argv[] = {"/usr/bin/python3", "-c", script.c_str(), directory.c_str(), nullptr};
    process_ = support::adopt(g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr));
    if (!process_) die("cannot start python3's http.server");
    auto lines = support::adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
    support::GCharPtr line(g_data_input_stream_read_line(lines.get(), nullptr, nullptr, nullptr));
    if (!line) die("the server did not say its port");
    // atoi gives 0 for a line that is not a number.
    port_ = std::atoi(line.get());
  }
  ~Server() {
    // SIGTERM, then wait, so the server process is reaped before the object goes.
    g_subprocess_send_signal(process_.get(), SIGTERM);
    g_subprocess_wait(process_.get(), nullptr, nullptr);
  }
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }

 private:
  support::GObjectPtr<GSubprocess> process_;
  int port_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Only the second argument can be "--chunked", so the size must come first; the child run at the
  // end passes both.
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const bool chunked = argc > 2 && std::string(argv[2]) == "--chunked";
  const std::size_t size = mib << 20;

  support::GErrorOut error;
  // GLib replaces the XXXXXX with a unique suffix and creates the directory.
  support::GCharPtr temporary(g_dir_make_tmp("velmora-bench-updater-XXXXXX", error.out()));
  if (!temporary) die(error.message());
  const fs::path dir = temporary.get();

  // The package is written piece by piece, so this process never holds it before the download.
  {
    std::ofstream out(dir / "package", std::ios::binary);
    // The fixed seed makes the package identical across runs; each piece is 2^17 64-bit words,
    // which is 1 MiB, and the last write is clipped to size.
    std::mt19937_64 random(42);
    std::vector<uint64_t> piece(1 << 17);  // 1 MiB
    for (std::size_t written = 0; written < size; written += piece.size() * 8) {
      for (auto& word : piece) word = random();
      out.write(reinterpret_cast<const char*>(piece.data()),
                static_cast<std::streamsize>(std::min(piece.size() * 8, size - written)));
    }
  }
  // Makes a key pair, then signs the package; the signature is read back from package.minisig
  // beside it.
  run({"minisign", "-G", "-W", "-p", (dir / "key.pub").string(), "-s", (dir / "key.sec").string()});
  run({"minisign", "-S", "-s", (dir / "key.sec").string(), "-m", (dir / "package").string()});

  updater::Release release;
  release.version = "9.9.9";
  // Both the signature and the public key are handed to the updater as base64 of their whole
  // files.
  release.signature = base64_file(dir / "package.minisig");
  const std::string public_key = base64_file(dir / "key.pub");

  Server server(dir);
  release.url = server.url(chunked ? "chunked/package" : "package");
  updater::HttpClient::Options options;
  options.system_proxy = false;
  updater::HttpClient http(options);

  // VmHWM is the resident high-water mark in kB; taking it before any download separates the
  // bench's own start-up from the download's share.
  const long baseline_kib = status_kib("VmHWM:");
  if (chunked) {
    std::printf("updater, the same without a Content-Length (chunked), in a fresh process:\n");
  } else {
    std::printf("updater: %zu MiB package from python3 http.server on 127.0.0.1, minisign checked while streaming\n",
                mib);
  }
  std::printf("  peak memory before the downloads: %.1f MiB\n", baseline_kib / 1024.0);

  constexpr int kRuns = 3;
  std::vector<double> seconds;
  std::string bytes;
  for (int run_index = 0; run_index < kRuns; ++run_index) {
    // Releasing the previous run's buffer first keeps it from staying allocated while the next
    // download fills a new one.
    bytes.clear();
    bytes.shrink_to_fit();
    bool done = false;
    std::string failure;
    const auto start = Clock::now();
    updater::download_package(http, release, public_key, false, std::size_t{1} << 30, [&](updater::Download result) {
      failure = result.error;
      bytes = std::move(result.bytes);
      done = true;
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!failure.empty()) die("download failed: " + failure);
    if (bytes.size() != size) die("short download");
  }
  const long peak_kib = status_kib("VmHWM:");
  std::sort(seconds.begin(), seconds.end());
  // With three sorted runs the median is seconds[1], and the throughput is based on it, e.g. 100
  // MiB in 0.5 s prints 200 MiB/s.
  const double median = seconds[kRuns / 2];
  std::printf("  download + signature check: median %.3f s (best %.3f s) over %d runs, %.0f MiB/s\n", median,
              seconds.front(), kRuns, static_cast<double>(mib) / median);
  // For example, a peak of 256000 kB with a 100 MiB package prints 250.0 MiB and 2.50 x; the
  // second ratio subtracts the baseline first.
  std::printf("  peak memory (VmHWM): %.1f MiB = %.2f x the package (%.2f x above the baseline)\n", peak_kib / 1024.0,
              peak_kib * 1024.0 / static_cast<double>(size),
              (peak_kib - baseline_kib) * 1024.0 / static_cast<double>(size));

  // The chunked child measures only the download and its peak memory, then removes the directory
  // and stops.
  if (chunked) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
  }

  // The install routine's slow part, as its worker thread runs it.
  auto start = Clock::now();
  // An empty text means the check passed; any other text is the failure and ends the bench.
  const std::string verify_error = updater::verify_package(public_key, release.signature, bytes);
  const double verify_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!verify_error.empty()) die(verify_error);
  const fs::path target = dir / "velmora";
  { std::ofstream(target) << "old"; }
  start = Clock::now();
  const std::string install_error = updater::install_package(target.string(), bytes);
  const double install_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!install_error.empty()) die(install_error);
  std::printf("  install routine, off the main thread: check %.3f s (%.0f MiB/s), write + fsync + rename %.3f s\n",
              verify_seconds, static_cast<double>(mib) / verify_seconds, install_seconds);

  std::error_code ignored;
  fs::remove_all(dir, ignored);
  bytes.clear();
  bytes.shrink_to_fit();

  // Flushing first keeps this process's buffered lines ahead of the child's, which writes to the
  // same stdout.
  std::fflush(stdout);
  const std::string size_argument = std::to_string(mib);
  // Running this same binary again gives a fresh process whose VmHWM starts low, since it only
  // ever grows within one process; the child makes and removes its own directory.
  run_visible({"/proc/self/exe", size_argument, "--chunked"});
  return 0;
}

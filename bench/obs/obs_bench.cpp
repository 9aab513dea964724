// Relay figures for OBS sockets against a local echo server speaking "obswebsocket.json":
// round trip (send → echo → event) p50/p99, messages per second each way, and the process's
// CPU time and wake-ups while two sockets sit idle.
//   bench_obs [idle-seconds]   (default 10)
#include "obs/obs_sockets.h"
#include "support/glib_owners.h"

#include <gio/gio.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// The peer script, killed when the bench ends.
class Peer {
 public:
  // Starts the peer script with python3, "--no-greet" first and the caller's flags after it, with
  // its stdout piped; the script's first stdout line must be "PORT <n>", so "PORT 40123" gives
  // port_ 40123, and a failed start or any other first line ends the whole process with status 1.
  explicit Peer(std::vector<const char*> extra) {
    std::vector<const char*> argv = {"/usr/bin/python3", VELMORA_OBS_PEER_SCRIPT, "--no-greet"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(nullptr);
    process_ = support::adopt(g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr));
    if (!process_) {
      std::fprintf(stderr, "cannot start %s\n", VELMORA_OBS_PEER_SCRIPT);
      std::exit(1);
    }
    auto lines = support::adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
    support::GCharPtr line(g_data_input_stream_read_line(lines.get(), nullptr, nullptr, nullptr));
    if (!line || std::sscanf(line.get(), "PORT %hu", &port_) != 1) std::exit(1);
  }
  // Kills the script outright, then waits for it so it does not linger as a zombie after the
  // bench's scope ends.
  ~Peer() {
    g_subprocess_force_exit(process_.get());
    g_subprocess_wait(process_.get(), nullptr, nullptr);
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  support::GObjectPtr<GSubprocess> process_;
  uint16_t port_ = 0;
};

// Counts message events and remembers when the last one came.
class Inbox {
 public:
  // The returned sink captures this, so the Inbox must outlive the ObsSockets it is handed to; it
  // ignores the event's contents, only counts, and wakes every waiter while holding the mutex.
  obs::EventSink sink() {
    return [this](const std::string&, const std::string&, std::string) {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  // Blocks with no timeout until at least count events have arrived in total, not count more from
  // now, so callers pass an earlier count() plus what they expect.
  void wait(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ >= count; });
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t count_ = 0;
};

// Starts the open and drives the default GLib main context until the callback has stored an
// OpenResult, which holds either the new socket id or an error text; an error ends the process
// with status 1.
uint32_t open_socket(obs::ObsSockets& sockets, const std::string& url) {
  std::optional<obs::ObsSockets::OpenResult> result;
  sockets.open(url, "obswebsocket.json", "main", [&](obs::ObsSockets::OpenResult r) { result = r; });
  while (!result) g_main_context_iteration(nullptr, TRUE);
  if (!std::holds_alternative<uint32_t>(*result)) {
    std::fprintf(stderr, "obs_open failed: %s\n", std::get<std::string>(*result).c_str());
    std::exit(1);
  }
  return std::get<uint32_t>(*result);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Usage {
  double cpu_s;
  long voluntary;
  long involuntary;
};
Usage usage() {
  // Sums user and system CPU time for the whole process, e.g. 1 s 700000 µs user and 0 s 400000 µs
  // system give 1 + 1.1 = 2.1 s; both context-switch counts are cumulative, so callers subtract
  // two samples.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
              static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          u.ru_nvcsw, u.ru_nivcsw};
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0 through atoi, which measures an idle span of zero seconds.
  const int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 10;

  {
    Peer echo({});
    Inbox inbox;
    obs::ObsSockets sockets(inbox.sink());
    const uint32_t id = open_socket(sockets, echo.url());

    // Round trip: one message in flight at a time.
    constexpr int kWarmup = 200;
    constexpr int kRounds = 5000;
    std::vector<double> rtt;
    rtt.reserve(kRounds);
    const std::string payload = R"({"op":6,"d":{"requestType":"GetVersion","requestId":"r"}})";
    for (int i = 0; i < kWarmup + kRounds; ++i) {
      // Reading the count before sending means the echo of this very send is the one awaited; the
      // 200 warm-up rounds run but are not recorded.
      const size_t before = inbox.count();
      const auto start = Clock::now();
      sockets.send(id, payload);
      inbox.wait(before + 1);
      if (i >= kWarmup) rtt.push_back(ms(Clock::now() - start));
    }
    // With 5000 sorted samples, p50 is rtt[2500] and p99 is rtt[4950].
    std::sort(rtt.begin(), rtt.end());
    std::printf("round trip (send, echo, event), %d rounds: p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", kRounds,
                rtt[rtt.size() / 2], rtt[rtt.size() * 99 / 100], rtt.back());
  }

  {
    // Outbound: the peer only logs; "!send done" comes back once it has read everything before it.
    Peer sink({"--no-echo"});
    Inbox inbox;
    obs::ObsSockets sockets(inbox.sink());
    const uint32_t id = open_socket(sockets, sink.url());
    constexpr int kCount = 100000;
    const auto start = Clock::now();
    for (int i = 0; i < kCount; ++i)
      sockets.send(id, R"({"op":6,"d":{"requestType":"GetStats","requestId":")" + std::to_string(i) + "\"}}");
    // Sent after all 100000 requests, so its single reply shows the peer has read them all; the
    // inbox is fresh, so waiting for 1 waits for that reply.
    sockets.send(id, "!send done");
    inbox.wait(1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("outbound: %d messages in %.3f s = %.0f messages/s (bounded by the python peer's reading)\n", kCount,
                seconds, kCount / seconds);

    // Inbound: the peer sends as fast as it can.
    const size_t before = inbox.count();
    // The count taken just above already includes the "!send done" reply, so the wait below is for
    // exactly kCount flooded messages after it.
    const auto in_start = Clock::now();
    sockets.send(id, "!flood " + std::to_string(kCount));
    inbox.wait(before + kCount);
    const double in_seconds = std::chrono::duration<double>(Clock::now() - in_start).count();
    std::printf("inbound: %d messages in %.3f s = %.0f messages/s (bounded by the python peer's sending)\n", kCount,
                in_seconds, kCount / in_seconds);
  }

  {
    Peer idle({});
    Inbox inbox;
    obs::ObsSockets sockets(inbox.sink());
    // Both sockets go to the same peer; their ids are not kept because nothing is sent on them.
    open_socket(sockets, idle.url());
    open_socket(sockets, idle.url());
    std::this_thread::sleep_for(500ms);  // let start-up settle
    // Only the difference between the two samples is printed, so start-up and the earlier phases
    // drop out of the figures.
    const Usage before = usage();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    const Usage after = usage();
    std::printf(
        "idle, two open sockets, %d s: CPU %.4f s, voluntary context switches %ld, involuntary %ld "
        "(whole process; the main thread's own sleep counts 1)\n",
        idle_seconds, after.cpu_s - before.cpu_s, after.voluntary - before.voluntary,
        after.involuntary - before.involuntary);
  }
  return 0;
}

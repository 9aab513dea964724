// The install routine: its edge-case table, with real files, real signatures and real threads.
#include "updater/install.h"

#include "updater/package.h"
#include "updater_test_support.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace updater {
namespace {

using testing::KeyPair;
using testing::read_file;
using testing::run_until;
using testing::TempDir;
using testing::write_file;

namespace fs = std::filesystem;

// The target's contents before every test; comparing the target against this afterwards shows
// whether a failed install left the old program untouched.
const std::string kOldProgram = "#!/bin/sh\necho old program\n";

// What the install callback delivered: called marks that it ran at all, and an empty error means
// the install succeeded.
struct Answer {
  bool called = false;
  std::optional<std::string> error;
};

// Each test gets a fresh temporary directory holding the target "velmora", its own Updates record
// and an Installer whose restart hook only counts and logs. The key pair is built once per suite;
// SetUpTestSuite must run before any fixture exists, because the installer member calls
// key->public_key() while the fixture is constructed.
struct InstallTest : ::testing::Test {
  static inline KeyPair* key = nullptr;
  static void SetUpTestSuite() { key = new KeyPair; }
  static void TearDownTestSuite() {
    delete key;
    key = nullptr;
  }

  // Declared before target and installer: members are initialised in declaration order, so target
  // can be built from dir and installer from target.
  TempDir dir;
  fs::path target = dir / "velmora";
  Updates updates;
  int restarts = 0;
  std::vector<std::string> order;  // answers and restarts, as they happened
  // The restart hook appends "restart" to order, so a test can check that the answer came before
  // the restart.
  Installer installer{key->public_key(), target.string(), [this] {
                        ++restarts;
                        order.push_back("restart");
                      }};
  // 200 KiB of filler and a tail, larger than the 64 KiB file-size limit used below, so that limit
  // cuts the write part-way.
  std::string package = std::string(200 * 1024, 'n') + "the new program";

  // Mode 0750 is set on the old file so the success test can check that the new file carries the
  // same bits.
  void SetUp() override {
    write_file(target, kOldProgram);
    fs::permissions(target, fs::perms(0750));
  }

  // The signature covers signed_bytes while the package holds bytes; passing two different strings
  // makes a package whose signature does not match.
  PendingPackage pending(const std::string& bytes, const std::string& signed_bytes) {
    Release release;
    release.version = "0.2.0";
    release.url = "http://127.0.0.1:1/package";
    release.signature = key->sign(signed_bytes);
    return PendingPackage{std::move(release), bytes};
  }
  // The fixture's package, signed over its own bytes.
  PendingPackage pending() { return pending(package, package); }

  // Fills the pending slot and publishes a "ready" state for 0.2.0, the state an install starts
  // from in these tests; required sets the state's required flag.
  void make_ready(PendingPackage package_to_hold, bool required = false) {
    updates.put_pending(std::move(package_to_hold));
    updates.publish(UpdateState{"ready", "0.2.0", "notes", required});
  }

  // Runs the routine and waits for its answer (or for the restart).
  Answer install_and_wait() {
    Answer answer;
    // The answer is also logged in order, next to the restart hook's entries.
    install(updates, installer, [&](std::optional<std::string> error) {
      answer.called = true;
      answer.error = std::move(error);
      order.push_back("answer");
    });
    // A wait that times out is recorded as a failure, but the answer is still returned so the
    // caller's own checks report what happened.
    EXPECT_TRUE(run_until([&] { return answer.called; }));
    return answer;
  }

  // Names of every entry in the temporary directory, sorted; equality with {"velmora"} shows that
  // no temporary file or other entry stayed behind.
  std::vector<std::string> files_in_dir() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The refusals: answered before install() returns, the live test first, and nothing consumed or written.
TEST_F(InstallTest, RefusalsAnswerAtOnceAndConsumeNothing) {
  // Each row gives the live flag (unset, true or false), whether a package waits, and the expected
  // error. Only a flag explicitly set to false gets past the live check, so an unset or true flag
  // answers "live" whether or not a package waits, and false with nothing pending answers "nothing
  // to install".
  struct Case {
    std::optional<bool> live;  // none: set_live never called
    bool pending;
    const char* error;
  } cases[] = {
      {std::nullopt, false, "live"}, {std::nullopt, true, "live"},         {true, true, "live"},
      {true, false, "live"},         {false, false, "nothing to install"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.live ? (*c.live ? "live" : "not live") : "live unset") +
                 (c.pending ? ", pending" : ", nothing pending"));
    Updates record;
    if (c.live) record.set_live(*c.live);
    if (c.pending) record.put_pending(pending());
    Answer answer;
    // No waiting here: a refusal must have called back before install() returns.
    install(record, installer, [&](std::optional<std::string> error) {
      answer.called = true;
      answer.error = std::move(error);
    });
    EXPECT_TRUE(answer.called);
    EXPECT_EQ(answer.error, c.error);
    // A refusal leaves the pending slot as it found it, full or empty.
    EXPECT_EQ(record.has_pending(), c.pending);
  }
  // After all five rows the target is still the old program, no other file exists and nothing
  // restarted.
  EXPECT_EQ(read_file(target), kOldProgram);
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"velmora"});
  EXPECT_EQ(restarts, 0);
}

// The success path: the answer, with no error, is delivered first and the restart hook runs after
// it, exactly once.
TEST_F(InstallTest, InstallsTheNewProgramThenRestarts) {
  make_ready(pending());
  updates.set_live(false);
  const Answer answer = install_and_wait();
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"answer", "restart"}));
  EXPECT_EQ(read_file(target), package);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0750));    // the old file's bits, executable
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"velmora"});  // no temporary file left
  EXPECT_FALSE(updates.has_pending());
  EXPECT_EQ(updates.snapshot().status, "ready");  // the routine never changes the state
}

// The signature covers "something else", so verification fails; the package is consumed anyway,
// the next attempt finds nothing, and the published state turns to "error" with the notes dropped.
TEST_F(InstallTest, ABadSignatureWritesNothingAndTheNextAttemptHasNothingToInstall) {
  make_ready(pending(package, "something else"));
  updates.set_live(false);
  const Answer answer = install_and_wait();
  ASSERT_TRUE(answer.error);
  EXPECT_NE(answer.error->find("signature"), std::string::npos) << *answer.error;
  EXPECT_EQ(read_file(target), kOldProgram);
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"velmora"});
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(install_and_wait().error, "nothing to install");
  // The state no longer offers an update that cannot install.
  EXPECT_EQ(to_json(updates.snapshot()).dump(),
            R"({"status":"error","version":"0.2.0","notes":null,"required":false})");
}

// The target's parent directory does not exist, so the write fails; the error must name the target
// path and carry the system's text for that failure, and the package is consumed as with a bad
// signature.
TEST_F(InstallTest, AFailedInstallNamesThePathAndTheCause) {
  installer.target = (dir / "missing" / "velmora").string();
  make_ready(pending());
  updates.set_live(false);
  const Answer answer = install_and_wait();
  ASSERT_TRUE(answer.error);
  EXPECT_NE(answer.error->find(installer.target), std::string::npos) << *answer.error;
  EXPECT_NE(answer.error->find("No such file or directory"), std::string::npos) << *answer.error;
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(install_and_wait().error, "nothing to install");
  EXPECT_EQ(updates.snapshot().status, "error");
}

// An empty target path: only checked to fail with an error and no restart.
TEST_F(InstallTest, AnUnknownInstalledPathFails) {
  installer.target.clear();
  make_ready(pending());
  updates.set_live(false);
  const Answer answer = install_and_wait();
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(restarts, 0);
}

// The soft RLIMIT_FSIZE limit drops to 64 KiB, below the 200 KiB package, and SIGXFSZ is ignored
// so the oversized write returns an error ("File too large") instead of ending the process. The
// limit and signal action are restored right after the wait, before the checks on the answer.
TEST_F(InstallTest, AWriteThatRunsOutOfSpaceLeavesTheOldProgramWhole) {
  // A file-size limit makes the write fail part-way, as a full disk does.
  make_ready(pending());
  updates.set_live(false);
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const Answer answer = install_and_wait();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  ASSERT_TRUE(answer.error);
  // The error names the directory, where the temporary file was being written, not only the
  // target.
  EXPECT_NE(answer.error->find(dir.path().string()), std::string::npos) << *answer.error;
  EXPECT_NE(answer.error->find("File too large"), std::string::npos) << *answer.error;
  EXPECT_EQ(read_file(target), kOldProgram);
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"velmora"});
  EXPECT_EQ(restarts, 0);
}

// With the directory at 0555, a child process switches gid then uid to 65534 when it runs as root;
// setgid comes first because once root is given up the process may no longer change its group.
TEST_F(InstallTest, AReadOnlyDirectoryLeavesTheOldProgramWhole) {
  // Root may write into any directory, so the write runs in a child that gives up root first.
  fs::permissions(dir.path(), fs::perms(0555));
  // The child sends the error text through the pipe; its exit code says what happened: 2 could not
  // give up root, 3 the pipe write failed, 1 the install unexpectedly succeeded, 0 it failed as
  // expected.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    const std::string error = install_package(target.string(), "a new program");
    if (write(report[1], error.data(), error.size()) < 0) _exit(3);
    _exit(error.empty() ? 1 : 0);
  }
  // The parent closes its write end so read() reaches end-of-file once the child has exited; the
  // loop gathers the whole message.
  close(report[1]);
  std::string error;
  char chunk[512];
  for (ssize_t got; (got = read(report[0], chunk, sizeof chunk)) > 0;) error.append(chunk, static_cast<size_t>(got));
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // The directory is made writable again before any ASSERT can end the test early.
  fs::permissions(dir.path(), fs::perms(0755));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the write should have failed";
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  EXPECT_NE(error.find(target.parent_path().string()), std::string::npos) << error;
  EXPECT_EQ(read_file(target), kOldProgram);
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"velmora"});
}

// Whether an install could replace the program, asked as a user without root's way past permissions (in a
// child that gives up root when the test runs as root).
TEST(Package, CanReplaceOnlyWhereTheUserMayWrite) {
  // The parent is 0755, "open" is 0777 so any user may create files in it, and "locked" is 0555 so
  // none may; a missing directory, a relative name and an empty path are refused as well.
  TempDir dir;
  fs::create_directory(dir / "open");
  fs::create_directory(dir / "locked");
  fs::permissions(dir.path(), fs::perms(0755));
  fs::permissions(dir / "open", fs::perms(0777));
  fs::permissions(dir / "locked", fs::perms(0555));
  struct Case {
    std::string target;
    bool replaceable;
  } cases[] = {
      {(dir / "open" / "velmora").string(), true},
      {(dir / "locked" / "velmora").string(), false},  // as /usr/bin is for the user
      {(dir / "missing" / "velmora").string(), false},
      {"velmora", false},
      {"", false},
  };
  // Each case runs in its own child because giving up root cannot be undone in a process. Exit
  // status 1 means replaceable and 0 not; 2, a failed switch of user, matches neither expectation.
  for (const auto& c : cases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
      _exit(can_replace(c.target) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.replaceable ? 1 : 0) << c.target;
  }
}

// A directory at the target path: the install fails naming that path, the directory stays, and no
// temporary file is left beside it.
TEST_F(InstallTest, ATargetThatIsADirectoryFails) {
  fs::remove(target);
  fs::create_directory(target);
  make_ready(pending());
  updates.set_live(false);
  const Answer answer = install_and_wait();
  ASSERT_TRUE(answer.error);
  EXPECT_NE(answer.error->find(target.string()), std::string::npos) << *answer.error;
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"velmora"});
}

// In the child, a zero RLIMIT_CORE keeps the kill from writing a core file, a 1 MiB size limit
// sits below the 8 MiB package, and SIGXFSZ at its default action ends the process mid-write.
// _exit(0) is reached only if install_package returns, which the WIFSIGNALED check then fails.
TEST_F(InstallTest, KilledWhileWritingTheOldProgramStaysWhole) {
  // A child process installs a large package and is killed by a signal part-way through the write: the
  // file-size limit with SIGXFSZ at its default action ends it there, every time.
  const std::string large(8u << 20, 'x');
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit no_core {};
    setrlimit(RLIMIT_CORE, &no_core);
    struct rlimit limited {};
    getrlimit(RLIMIT_FSIZE, &limited);
    limited.rlim_cur = 1 << 20;
    setrlimit(RLIMIT_FSIZE, &limited);
    std::signal(SIGXFSZ, SIG_DFL);
    install_package(target.string(), large);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(read_file(target), kOldProgram);
  const auto left = files_in_dir();
  ASSERT_EQ(left.size(), 2u);  // the program, and the killed write's temporary file beside it
  EXPECT_TRUE(left[0].starts_with(".velmora.update-")) << left[0];

  // The next start removes it, and nothing that only looks like it.
  const std::vector<std::string> others = {
      ".velmora.update-abc",  ".velmora.update-abcdefg", "velmora.backup",         "velmora.Ab12Cd",
      ".other.update-Ab12Cd", ".velmora.update-Link01",  ".velmora.update-Dir001", "velmora"};
  // Decoys that match the leftover name only in part: another suffix length, a missing leading
  // dot, another base name, a symlink and a directory. remove_install_leftovers must remove just
  // the killed write's file, returning 1, and keep the decoys and the target.
  write_file(dir / ".velmora.update-abc", "");
  write_file(dir / ".velmora.update-abcdefg", "");
  write_file(dir / "velmora.backup", "");
  write_file(dir / "velmora.Ab12Cd", "");
  write_file(dir / ".other.update-Ab12Cd", "");
  fs::create_symlink(target, dir / ".velmora.update-Link01");
  fs::create_directory(dir / ".velmora.update-Dir001");
  EXPECT_EQ(remove_install_leftovers(target.string()), 1);
  // The expected listing is every decoy plus the target, sorted as files_in_dir sorts.
  auto expected = others;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files_in_dir(), expected);
  EXPECT_EQ(read_file(target), kOldProgram);
}

// 200 rounds: both threads spin on the atomic flag and then call take_package together; in every
// round exactly one receives the package and the other "nothing to install".
TEST_F(InstallTest, TwoCallersAtOnceOnePackage) {
  // From two threads at the same moment: exactly one takes the package.
  updates.set_live(false);
  for (int round = 0; round < 200; ++round) {
    updates.put_pending(PendingPackage{Release{}, "bytes"});
    std::atomic<bool> go{false};
    std::variant<PendingPackage, std::string> first, second;
    std::thread a([&] {
      while (!go) {
      }
      first = take_package(updates);
    });
    std::thread b([&] {
      while (!go) {
      }
      second = take_package(updates);
    });
    go = true;
    a.join();
    b.join();
    const int packages = std::holds_alternative<PendingPackage>(first) + std::holds_alternative<PendingPackage>(second);
    ASSERT_EQ(packages, 1) << "round " << round;
    // Whichever variant does not hold a package is the loser, and its text is checked.
    const auto& other = std::holds_alternative<std::string>(first) ? first : second;
    EXPECT_EQ(std::get<std::string>(other), "nothing to install");
  }
}

// Two installs from one thread: the first takes the package before returning, so the second is
// refused at once; the first's answer comes later, with exactly one restart.
TEST_F(InstallTest, TwoInstallsStartedTogetherInstallOnce) {
  make_ready(pending());
  updates.set_live(false);
  Answer first, second;
  install(updates, installer, [&](std::optional<std::string> error) {
    first.called = true;
    first.error = error;
  });
  install(updates, installer, [&](std::optional<std::string> error) {
    second.called = true;
    second.error = error;
  });
  EXPECT_TRUE(second.called);
  EXPECT_EQ(second.error, "nothing to install");
  ASSERT_TRUE(run_until([&] { return first.called; }));
  EXPECT_EQ(first.error, std::nullopt);
  EXPECT_EQ(restarts, 1);
}

// A row installs only when the status is "ready", the release is required and the reported flag is
// false; in every row the flag reported is recorded, and report_live's result matches whether the
// hook ran.
TEST_F(InstallTest, SetLiveInstallsAMandatoryReadyReleaseOnlyWhenNotLive) {
  struct Case {
    const char* status;
    bool required;
    bool live;
    bool installs;
  } cases[] = {
      {"ready", true, false, true},  {"ready", true, true, false},        {"ready", false, false, false},
      {"ready", false, true, false}, {"downloading", true, false, false}, {"error", true, false, false},
      {"", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + (c.required ? " required" : "") + (c.live ? " live" : " not live"));
    Updates record;
    record.publish(UpdateState{c.status, "0.2.0", std::nullopt, c.required});
    int installs = 0;
    EXPECT_EQ(report_live(record, c.live, [&] { ++installs; }), c.installs);
    EXPECT_EQ(installs, c.installs ? 1 : 0);
    EXPECT_EQ(record.live(), c.live ? Live::yes : Live::no);
  }
}

// The hook starts a real install with a null callback; reporting live starts nothing, reporting
// not live starts one, which empties the slot at once and later restarts with the new program
// written.
TEST_F(InstallTest, SetLiveFalseStartsTheRealInstallAndTrueNever) {
  make_ready(pending(), /*required=*/true);
  int started = 0;
  const auto install_now = [&] {
    ++started;
    install(updates, installer, nullptr);
  };
  // An install takes the package before install() returns, so the slot shows at once whether one started.
  report_live(updates, true, install_now);
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(updates.has_pending());
  report_live(updates, false, install_now);
  EXPECT_EQ(started, 1);
  EXPECT_FALSE(updates.has_pending());
  ASSERT_TRUE(run_until([&] { return restarts == 1; }));
  EXPECT_EQ(read_file(target), package);
}

// verify_package returns an empty string on success and non-empty text for a changed byte, an
// empty key or an empty signature.
TEST(Package, VerifyNamesTheReason) {
  KeyPair key;
  const std::string signature = key.sign("abc");
  EXPECT_EQ(verify_package(key.public_key(), signature, "abc"), "");
  EXPECT_NE(verify_package(key.public_key(), signature, "abd"), "");
  EXPECT_NE(verify_package("", signature, "abc"), "");
  EXPECT_NE(verify_package(key.public_key(), "", "abc"), "");
}

}  // namespace
}  // namespace updater

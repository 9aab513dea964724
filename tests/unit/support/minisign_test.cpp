/*
 * Verifies the minisign support code against keys and signatures made by the minisign command-line
 * tool in a temporary directory. A suite fixture creates two key pairs once. It signs an empty
 * input, a short text and a one-megabyte generated input in both the prehashed and the legacy
 * form, and keeps the files as text. The tests base64 those files, as the verifier takes them, and
 * check genuine ones in a single call and in chunks. They then edit single lines or bytes to check
 * that each kind of damage fails with its own error message.
 */
#include "support/minisign.h"

#include "test_files.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace support::minisign {
namespace {

namespace fs = std::filesystem;

using test_files::read_file;
using test_files::write_file;

// Standard padded base64. Sodium's encoded length counts a NUL terminator, which is dropped after
// encoding.
std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // terminating NUL
  return out;
}

// Decodes into a buffer as long as the text, which always fits the shorter decoded bytes, then
// trims it to the length sodium reports. A decoding failure marks the current test failed without
// stopping it.
std::string unb64(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                              nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(length);
  return out;
}

// Splits on '\n' only, so a "\r" stays at the end of its line, and a last line without a newline
// is still kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}

// Ends every line with "\n", the last one included.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// A view over the string's bytes, valid only while that string lives unchanged.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Keys and signatures made by the real minisign tool in a throwaway directory
// (HOME points there too, so nothing touches the user's files).
class MinisignTest : public ::testing::Test {
 protected:
  struct Signed {
    std::string data;
    std::string sig_file;     // .minisig text, prehashed
    std::string legacy_file;  // .minisig text, legacy form
  };

  static void SetUpTestSuite() {
    // The statics are raw pointers made here and deleted in TearDownTestSuite, because they depend
    // on the directory created at run time.
    dir_ = new test_files::TempDir("velmora-minisign");
    run("minisign -G -W -p pubA -s secA");
    run("minisign -G -W -p pubB -s secB");
    pub_a_ = new std::string(read_file(*dir_ / "pubA"));
    pub_b_ = new std::string(read_file(*dir_ / "pubB"));

    std::string binary(1 << 20, '\0');
    // Fills the megabyte with bytes computed from the index, so the large sample varies across its
    // length.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 2654435761u) >> 13);
    samples_ = new std::vector<Signed>();
    const std::string inputs[] = {"", "velmora update package\n", binary};
    for (size_t i = 0; i < std::size(inputs); ++i) {
      const std::string name = "data" + std::to_string(i);
      write_file(*dir_ / name, inputs[i]);
      // The text given with -t becomes the file's third line, which the tests read back as the
      // expected trusted comment.
      run("minisign -S -s secA -m " + name + " -x " + name + ".sig -t 'timestamp:1700000000\tfile:" + name + "'");
      run("minisign -S -l -s secA -m " + name + " -x " + name + ".legacy -t 'legacy " + name + "'");
      samples_->push_back({inputs[i], read_file(*dir_ / (name + ".sig")), read_file(*dir_ / (name + ".legacy"))});
    }
    // The same data signed by the other key, for the key-mismatch cases.
    run("minisign -S -s secB -m data1 -x data1.sigB -t 'from key B'");
    sig_by_b_ = new std::string(read_file(*dir_ / "data1.sigB"));
  }

  static void TearDownTestSuite() {
    delete dir_;
    delete pub_a_;
    delete pub_b_;
    delete samples_;
    delete sig_by_b_;
    // Only dir_ is reset, since run checks it before building a command.
    dir_ = nullptr;
  }

  static void run(const std::string& command) {
    // An ASSERT in this void helper returns only from run; the failure is still recorded on the
    // current test.
    ASSERT_NE(dir_, nullptr);
    // Each command runs inside the directory with HOME pointed there and all standard streams
    // redirected. A prompt therefore reads end of input, and the tool's output stays out of the
    // test log.
    const std::string full = "cd '" + dir_->path().string() + "' && HOME='" + dir_->path().string() + "' " + command +
                             " </dev/null >/dev/null 2>&1";
    // std::system returns 0 only when the shell ran and the command exited with status 0.
    ASSERT_EQ(std::system(full.c_str()), 0) << command;
  }

  static test_files::TempDir* dir_;
  static std::string* pub_a_;
  static std::string* pub_b_;
  static std::vector<Signed>* samples_;
  static std::string* sig_by_b_;
};

test_files::TempDir* MinisignTest::dir_ = nullptr;
std::string* MinisignTest::pub_a_ = nullptr;
std::string* MinisignTest::pub_b_ = nullptr;
std::vector<MinisignTest::Signed>* MinisignTest::samples_ = nullptr;
std::string* MinisignTest::sig_by_b_ = nullptr;

// Feeds `data` in chunks of `chunk` bytes; returns the error, "" on success.
std::string verify_incrementally(const std::string& pub, const std::string& sig, const std::string& data, size_t chunk,
                                 std::string* comment = nullptr) {
  std::string error;
  // create parses key and signature before any data, returning null with the error set. Encoding
  // errors therefore come back without a single update.
  auto verifier = Verifier::create(pub, sig, &error);
  if (!verifier) return error;
  // For example, 23 bytes in chunks of 7 go in as 7, 7, 7 and 2; the min keeps the last piece
  // within the data.
  for (size_t at = 0; at < data.size(); at += chunk) {
    verifier->update(bytes_of(data).subspan(at, std::min(chunk, data.size() - at)));
  }
  if (!verifier->finish(&error)) return error;
  // The trusted comment is read only after finish has succeeded.
  if (comment) *comment = verifier->trusted_comment();
  return "";
}

TEST_F(MinisignTest, GenuineSignaturesVerify) {
  ASSERT_EQ(b64(*pub_a_).size(), 152u);  // the form the updater is configured with
  for (const auto& sample : *samples_) {
    for (const std::string* file : {&sample.sig_file, &sample.legacy_file}) {
      const std::string expected_comment = lines_of(*file).at(2).substr(17);
      std::string error, comment;
      EXPECT_TRUE(verify(b64(*pub_a_), b64(*file), bytes_of(sample.data), &error, &comment)) << error;
      EXPECT_EQ(comment, expected_comment);
      // 1 << 30 puts any sample in one piece. Single-byte chunks are skipped for the megabyte
      // input, which would need about a million updates.
      for (size_t chunk : {size_t{1} << 30, size_t{1}, size_t{7}, size_t{65536}}) {
        if (chunk == 1 && sample.data.size() > 4096) continue;
        std::string incremental_comment;
        EXPECT_EQ(verify_incrementally(b64(*pub_a_), b64(*file), sample.data, chunk, &incremental_comment), "")
            << "chunk " << chunk;
        EXPECT_EQ(incremental_comment, expected_comment);
      }
    }
  }
}

TEST_F(MinisignTest, AlgorithmsAreDecodedFromTheSignature) {
  const auto& sample = samples_->at(1);
  EXPECT_EQ(Signature::decode(b64(sample.sig_file))->algorithm, Signature::Algorithm::Prehashed);
  EXPECT_EQ(Signature::decode(b64(sample.legacy_file))->algorithm, Signature::Algorithm::Legacy);
}

TEST_F(MinisignTest, AcceptsTheBareOneLineKeyAndCrlfFiles) {
  const auto& sample = samples_->at(1);
  // The second line of the key file is the bare base64 key, given here without base64-ing the
  // whole file around it.
  const std::string bare = lines_of(*pub_a_).at(1);
  EXPECT_TRUE(verify(bare, b64(sample.sig_file), bytes_of(sample.data)));
  std::string crlf_sig;
  for (const auto& line : lines_of(sample.sig_file)) crlf_sig += line + "\r\n";
  std::string crlf_pub;
  for (const auto& line : lines_of(*pub_a_)) crlf_pub += line + "\r\n";
  std::string error;
  EXPECT_TRUE(verify(b64(crlf_pub), b64(crlf_sig), bytes_of(sample.data), &error)) << error;
  // Whitespace around the outer base64 (e.g. pasted with a newline) is tolerated.
  EXPECT_TRUE(verify(b64(*pub_a_) + "\n", " " + b64(sample.sig_file) + "\n", bytes_of(sample.data)));
}

// Rewrites the signature file: `edit` changes its lines.
std::string edit_sig(const std::string& file, const std::function<void(std::vector<std::string>&)>& edit) {
  auto lines = lines_of(file);
  edit(lines);
  return join_lines(lines);
}

// Flips one byte inside the base64 payload of line `line`.
std::function<void(std::vector<std::string>&)> flip_byte(size_t line, size_t offset) {
  return [line, offset](std::vector<std::string>& lines) {
    std::string raw = unb64(lines[line]);
    raw[offset] = static_cast<char>(raw[offset] ^ 0x01);
    lines[line] = b64(raw);
  };
}

TEST_F(MinisignTest, TamperedInputsFailWithTheirOwnReason) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& sig)> signature;  // from the genuine .minisig text, to base64
    std::function<std::string()> pubkey;                           // base64
    std::function<std::string(std::string data)> data;
    const char* error;
  };
  auto same_sig = [](const std::string& sig) { return b64(sig); };
  auto key_a = [this] { return b64(*pub_a_); };
  auto same_data = [](std::string data) { return data; };

  const Case cases[] = {
      {"flipped data byte", same_sig, key_a,
       [](std::string data) {
         // Flips the top bit of the middle byte, which changes data of any non-empty length.
         data[data.size() / 2] = static_cast<char>(data[data.size() / 2] ^ 0x80);
         return data;
       },
       "signature verification failed"},
      {"appended data byte", same_sig, key_a, [](std::string data) { return data + "x"; },
       "signature verification failed"},
      {"truncated data", same_sig, key_a, [](std::string data) { return data.substr(0, data.size() - 1); },
       "signature verification failed"},
      {"flipped signature byte", [](const std::string& sig) { return b64(edit_sig(sig, flip_byte(1, 40))); }, key_a,
       same_data, "signature verification failed"},
      {"changed trusted comment",
       [](const std::string& sig) {
         return b64(edit_sig(sig, [](auto& lines) { lines[2] = "trusted comment: timestamp:0\tfile:evil"; }));
       },
       key_a, same_data, "trusted comment verification failed"},
      {"flipped global signature byte", [](const std::string& sig) { return b64(edit_sig(sig, flip_byte(3, 0))); },
       key_a, same_data, "trusted comment verification failed"},
      {"untrusted comment changed (not covered by any signature)",
       [](const std::string& sig) {
         // The first line is outside every signature, so this case carries no error and must
         // verify.
         return b64(edit_sig(sig, [](auto& lines) { lines[0] = "untrusted comment: anything"; }));
       },
       key_a, same_data, nullptr},
      {"another key", same_sig, [this] { return b64(*pub_b_); }, same_data, "key id mismatch"},
      {"another key's signature with our key id",
       [this](const std::string&) {
         return b64(edit_sig(*sig_by_b_, [this](auto& lines) {
           std::string raw = unb64(lines[1]);
           // Copies key A's id from bytes 2 to 9 of its decoded key line into B's signature line.
           // The id check then passes, and the mismatch must be caught by the signature itself.
           raw.replace(2, 8, unb64(lines_of(*pub_a_)[1]).substr(2, 8));
           lines[1] = b64(raw);
         }));
       },
       key_a, same_data, "signature verification failed"},
      {"unknown algorithm",
       [](const std::string& sig) {
         return b64(edit_sig(sig, [](auto& lines) {
           std::string raw = unb64(lines[1]);
           // Byte 1 of the decoded signature line selects the algorithm; 'X' names none the
           // verifier knows.
           raw[1] = 'X';
           lines[1] = b64(raw);
         }));
       },
       key_a, same_data, "unsupported signature algorithm"},
      {"prehashed signature relabelled legacy",
       [](const std::string& sig) {
         return b64(edit_sig(sig, [](auto& lines) {
           std::string raw = unb64(lines[1]);
           // 'd' makes the prehashed signature read as legacy, so it is checked the other way and
           // fails.
           raw[1] = 'd';
           lines[1] = b64(raw);
         }));
       },
       key_a, same_data, "signature verification failed"},
      {"truncated signature", [](const std::string& sig) { return b64(sig).substr(0, 100); }, key_a, same_data,
       "invalid signature encoding"},
      {"signature line cut short",
       [](const std::string& sig) {
         // Re-encoding after the cut keeps the base64 well formed, so the error comes from the
         // decoded length alone.
         return b64(edit_sig(sig, [](auto& lines) { lines[1] = b64(unb64(lines[1]).substr(0, 73)); }));
       },
       key_a, same_data, "invalid signature encoding"},
      {"missing global signature",
       [](const std::string& sig) { return b64(edit_sig(sig, [](auto& lines) { lines.pop_back(); })); }, key_a,
       same_data, "invalid signature encoding"},
      {"trusted comment prefix missing",
       [](const std::string& sig) { return b64(edit_sig(sig, [](auto& lines) { lines[2] = lines[2].substr(8); })); },
       key_a, same_data, "invalid signature encoding"},
      {"non-base64 signature", [](const std::string&) { return std::string("not*base64!"); }, key_a, same_data,
       "invalid signature encoding"},
      {"empty signature", [](const std::string&) { return std::string(); }, key_a, same_data,
       "invalid signature encoding"},
      {"raw file instead of base64", [](const std::string& sig) { return sig; }, key_a, same_data,
       "invalid signature encoding"},
      {"key of the wrong length", same_sig,
       [this] {
         auto lines = lines_of(*pub_a_);
         // 41 decoded bytes, shorter than a key line, re-encoded so only the length is wrong.
         lines[1] = b64(unb64(lines[1]).substr(0, 41));
         return b64(join_lines(lines));
       },
       same_data, "invalid public key"},
      {"key with a trailing extra byte", same_sig,
       [this] {
         auto lines = lines_of(*pub_a_);
         lines[1] = b64(unb64(lines[1]) + "x");
         return b64(join_lines(lines));
       },
       same_data, "invalid public key"},
      // Cut into the encoded data itself: a key file whose comment is shorter ends in "==" padding, and
      // dropping only a padding character would leave the same bytes.
      {"key truncated as text", same_sig,
       [this] {
         std::string text = b64(*pub_a_);
         // find_last_not_of('=') is the index of the last data character, so the cut drops that
         // character along with any padding after it.
         return text.substr(0, text.find_last_not_of('='));
       },
       same_data, "invalid public key"},
      {"empty key", same_sig, [] { return std::string(); }, same_data, "invalid public key"},
  };

  for (const auto& sample : *samples_) {
    if (sample.data.empty()) continue;  // the data edits need a byte to change
    for (const std::string* file : {&sample.sig_file, &sample.legacy_file}) {
      const bool legacy = file == &sample.legacy_file;
      for (const auto& c : cases) {
        // Two cases are skipped for legacy files. The relabel case needs a prehashed file to start
        // from. The other-key case ignores the file it gets, so running it again would only repeat
        // it.
        if (legacy && std::string(c.name) == "prehashed signature relabelled legacy") continue;
        if (legacy && std::string(c.name) == "another key's signature with our key id") continue;
        const std::string sig = c.signature(*file);
        const std::string pub = c.pubkey();
        const std::string data = c.data(sample.data);
        const std::string where =
            std::string(c.name) + (legacy ? " (legacy)" : "") + ", " + std::to_string(sample.data.size()) + " bytes";
        std::string error;
        const bool ok = verify(pub, sig, bytes_of(data), &error);
        if (c.error == nullptr) {
          EXPECT_TRUE(ok) << where << ": " << error;
          continue;
        }
        EXPECT_FALSE(ok) << where;
        EXPECT_EQ(error, c.error) << where;
        // Chunked verification must give the same message, including where create rejects the
        // input.
        EXPECT_EQ(verify_incrementally(pub, sig, data, 4096), c.error) << where;
      }
    }
  }
}

TEST_F(MinisignTest, VerifierIsSpentAfterFinish) {
  const auto& sample = samples_->at(1);
  auto verifier = Verifier::create(b64(*pub_a_), b64(sample.sig_file));
  ASSERT_TRUE(verifier);
  verifier->update(bytes_of(sample.data));
  EXPECT_TRUE(verifier->finish());
  std::string error;
  // A second finish fails with a non-empty error instead of giving a second result.
  EXPECT_FALSE(verifier->finish(&error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace support::minisign

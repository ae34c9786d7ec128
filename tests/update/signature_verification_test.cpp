/*
 * Runs verify_package_signature over a table of keys, signatures and messages and compares the
 * exact error text, with an empty string for success. The rows come from two sources: vector files
 * on disk, and keys and signatures that the minisign program makes in a scratch directory when the
 * test runs. Most bad inputs are made from good ones by decoding a single line, changing a few
 * bytes and encoding it again, so that a row differs from a valid one in a known place. A separate
 * test checks the full message for a signature string that cannot be decoded.
 */
#include "update/signing/signature_verification.h"

#include <sodium.h>

#include <memory>

#include <gtest/gtest.h>

#include "install_test_support.h"
#include "support/test_data.h"
#include "update/signing/minisign_text.h"

namespace quorvin {
namespace {

using testing::read_file;
using testing::run_shell;
using testing::ScratchDirectory;
using testing::write_file;
namespace fs = std::filesystem;

// The vectors folder; a missing folder fails the test that asks for it.
fs::path vectors() { return testing::test_data_path("minisign"); }

// The length macro counts the terminating NUL: one input byte needs 5 characters of room and
// leaves 4 of text.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// The text's own length is room enough, as four characters give at most three bytes. With no
// ignored characters and no end pointer, libsodium refuses text that it cannot decode to its end,
// and the expectation then fails the running test.
std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                              nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(length);
  return out;
}

// A minisign file (key or signature) as its lines, to be altered one line
// at a time and written back as the base64 string the updater receives.
struct MinisignFile {
  std::vector<std::string> lines;

  static MinisignFile read(const fs::path& path) {
    MinisignFile file;
    const std::string text = read_file(path);
    for (const auto line : split_minisign_lines(text)) file.lines.emplace_back(line);
    return file;
  }
  // The last line gets a newline too, and a line that ends in a carriage return comes out with a
  // CRLF end.
  std::string text() const {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
  }
  std::string encoded() const { return base64(text()); }

  // Replaces the bytes at `offset` of the base64 payload on `line`.
  MinisignFile with_payload_bytes(std::size_t line, std::size_t offset, std::string_view bytes) const {
    // Changes a copy, so one good file can serve many rows. As many bytes are replaced as are
    // given, so the payload keeps its length while the range lies inside it: offset 0 with `Ed`
    // swaps just the two algorithm bytes.
    MinisignFile copy = *this;
    std::string payload = unbase64(copy.lines[line]);
    payload.replace(offset, bytes.size(), bytes);
    copy.lines[line] = base64(payload);
    return copy;
  }
  MinisignFile with_payload_size(std::size_t line, std::size_t size) const {
    MinisignFile copy = *this;
    std::string payload = unbase64(copy.lines[line]);
    // Cuts the payload or pads it with `x`. A key payload is 42 bytes, so 41 and 43 test both
    // sides of the only valid length.
    payload.resize(size, 'x');
    copy.lines[line] = base64(payload);
    return copy;
  }
  MinisignFile with_line(std::size_t line, std::string text) const {
    MinisignFile copy = *this;
    copy.lines[line] = std::move(text);
    return copy;
  }
  MinisignFile without_line(std::size_t line) const {
    MinisignFile copy = *this;
    copy.lines.erase(copy.lines.begin() + static_cast<long>(line));
    return copy;
  }
};

// Keys and signatures made by the real minisign tool, once for all tests.
struct ToolMade {
  // Holds the files only while the constructor runs minisign and reads the results back; the rows
  // work from the copies in memory.
  ScratchDirectory directory;
  std::string message = "Quorvin 0.1.12 package bytes\n";
  MinisignFile key_a, key_b, prehashed_a, legacy_a, prehashed_b, empty_prehashed_a;

  // The order matters: keys are generated before they sign, and the results are read once all
  // commands have run. The commands use expectations, so a failing one is reported and the
  // constructor still goes on.
  ToolMade() {
    const auto& dir = directory.path();
    const auto q = [&](const char* name) { return shell_quote((dir / name).string()); };
    write_file(dir / "message", message);
    write_file(dir / "empty", "");
    // -W makes a key without a password; otherwise minisign would stop to ask for one.
    EXPECT_EQ(run_shell("minisign -G -W -p " + q("a.pub") + " -s " + q("a.key") + " >/dev/null"), 0);
    EXPECT_EQ(run_shell("minisign -G -W -p " + q("b.pub") + " -s " + q("b.key") + " >/dev/null"), 0);
    // The trusted comment is fixed here so that a row can replace it with another version, 0.1.13,
    // and expect a failure.
    EXPECT_EQ(run_shell("minisign -S -s " + q("a.key") + " -m " + q("message") + " -x " + q("a.ED") +
                        " -t 'version:0.1.12' >/dev/null"),
              0);
    // -l asks for the legacy form, which signs the message itself; the other signatures cover a
    // hash of it.
    EXPECT_EQ(run_shell("minisign -S -l -s " + q("a.key") + " -m " + q("message") + " -x " + q("a.Ed") + " >/dev/null"),
              0);
    EXPECT_EQ(run_shell("minisign -S -s " + q("b.key") + " -m " + q("message") + " -x " + q("b.ED") + " >/dev/null"),
              0);
    EXPECT_EQ(run_shell("minisign -S -s " + q("a.key") + " -m " + q("empty") + " -x " + q("empty.ED") + " >/dev/null"),
              0);
    key_a = MinisignFile::read(dir / "a.pub");
    key_b = MinisignFile::read(dir / "b.pub");
    prehashed_a = MinisignFile::read(dir / "a.ED");
    legacy_a = MinisignFile::read(dir / "a.Ed");
    prehashed_b = MinisignFile::read(dir / "b.ED");
    empty_prehashed_a = MinisignFile::read(dir / "empty.ED");
  }
};

struct Case {
  std::string name;
  std::string pubkey;     // base64 of the key file
  std::string signature;  // base64 of the signature file
  std::string message;
  std::string expected;  // empty: verifies
};

// Folds the result into one string, so valid and failing rows share a single comparison.
std::string verify(const Case& c) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.message.data());
  auto result = verify_package_signature({bytes, c.message.size()}, c.signature, c.pubkey);
  return result ? "" : result.error();
}

const std::string kInvalidEncoding(kInvalidMinisignEncoding);
const std::string kUnsupported(kUnsupportedSignatureAlgorithm);
const std::string kMismatch(kSignatureKeyMismatch);
const std::string kFailed(kSignatureVerificationFailed);

std::vector<Case> published_vector_cases() {
  const auto file = [](const std::string& dir, const std::string& name) {
    return base64(read_file(vectors() / dir / name));
  };
  const auto message = [](const std::string& dir) {
    const auto bin = vectors() / dir / "message.bin";
    return read_file(fs::exists(bin) ? bin : vectors() / dir / "message.txt");
  };
  // Makes the same choice as the message lambda, so the signature always belongs to the message
  // file that was picked.
  const auto sig_name = [](const std::string& dir) {
    return fs::exists(vectors() / dir / "message.bin") ? "message.bin.minisig" : "message.txt.minisig";
  };
  std::vector<Case> cases;
  for (const std::string dir :
       {"01-legacy-Ed-rust-minisign-verify", "02-prehashed-ED-rust-minisign-verify", "03-legacy-Ed-go-minisign",
        "04-prehashed-ED-go-minisign", "05-legacy-Ed-aead-minisign", "06-prehashed-ED-zig-minisign"}) {
    cases.push_back({dir + " valid", file(dir, "minisign.pub"), file(dir, sig_name(dir)), message(dir), ""});
  }
  // Key and signature belong together here, so the key id matches and the failure comes from the
  // signature check itself.
  for (const std::string dir : {"01-legacy-Ed-rust-minisign-verify", "06-prehashed-ED-zig-minisign"}) {
    cases.push_back({dir + " wrong message", file(dir, "minisign.pub"), file(dir, sig_name(dir)),
                     read_file(vectors() / dir / "wrong-message.bin"), kFailed});
  }
  // The message is the right one; only the trusted comment differs, which the global signature
  // covers.
  for (const std::string dir : {"01-legacy-Ed-rust-minisign-verify", "02-prehashed-ED-rust-minisign-verify"}) {
    cases.push_back({dir + " tampered trusted comment", file(dir, "minisign.pub"),
                     file(dir, "tampered-trusted-comment.minisig"), message(dir), kFailed});
  }
  const std::string zig = "06-prehashed-ED-zig-minisign";
  // A key with another id is reported as a mismatch, not as a failed verification.
  cases.push_back({zig + " wrong key", file(zig, "wrong-key.pub"), file(zig, sig_name(zig)), message(zig), kMismatch});
  return cases;
}

std::vector<Case> tool_made_cases(const ToolMade& made) {
  const auto& key = made.key_a;
  const auto& ed = made.legacy_a;
  const auto& prehashed = made.prehashed_a;
  const auto& m = made.message;
  // The symbol stands at index 5 and `*` is character 42, which gives the expected `Invalid symbol
  // 42, offset 5.`
  std::string bad_signature_symbol = prehashed.encoded();
  bad_signature_symbol[5] = '*';
  // Without its padding, the text is shortened until its length leaves remainder 1 when divided by
  // 4. No base64 text has such a length, because a lone last character carries 6 bits, less than a
  // byte; 150 characters would become 149.
  std::string bad_key_length = key.encoded();
  std::erase(bad_key_length, '=');
  while (bad_key_length.size() % 4 != 1) bad_key_length.pop_back();
  // The bytes ff and fe never occur in UTF-8, and c0 af below is an overlong form that UTF-8
  // forbids. Both strings are valid base64, so the fault shows only after decoding.
  const std::string non_utf8_signature = base64("\xff\xfe" + prehashed.text());
  const std::string non_utf8_key = base64("untrusted comment: \xc0\xaf\n" + key.lines[1] + "\n");
  MinisignFile crlf = prehashed;
  for (auto& line : crlf.lines) line += "\r";

  // Payload offsets: bytes 0 and 1 are the algorithm, 2 to 9 the key id, and the rest the key or
  // signature. Offset 20 therefore hits the signature proper. Key b given the id of key a passes
  // the id comparison and fails only in the check itself. A prehashed signature marked `Ed` names
  // a known algorithm, so it gives a failed verification, while `EX` is unsupported. The prefix
  // `trusted comment: ` is 17 characters long, and substr(17) lets a row rebuild the line without
  // its final space.
  return {
      {"ED valid", key.encoded(), prehashed.encoded(), m, ""},
      {"Ed (legacy) valid", key.encoded(), ed.encoded(), m, ""},
      {"ED over an empty package", key.encoded(), made.empty_prehashed_a.encoded(), "", ""},
      {"signature file with CRLF line ends", key.encoded(), crlf.encoded(), m, ""},
      {"key marked ED verifies too", key.with_payload_bytes(1, 0, "ED").encoded(), prehashed.encoded(), m, ""},

      {"signed with another key", key.encoded(), made.prehashed_b.encoded(), m, kMismatch},
      {"ED wrong message", key.encoded(), prehashed.encoded(), m + "x", kFailed},
      {"Ed wrong message", key.encoded(), ed.encoded(), "Quorvin", kFailed},
      {"ED tampered trusted comment", key.encoded(),
       prehashed.with_line(2, "trusted comment: version:0.1.13").encoded(), m, kFailed},
      {"Ed tampered trusted comment", key.encoded(), ed.with_line(2, ed.lines[2] + " ").encoded(), m, kFailed},
      {"ED marked Ed", key.encoded(), prehashed.with_payload_bytes(1, 0, "Ed").encoded(), m, kFailed},
      {"signature bytes altered", key.encoded(), prehashed.with_payload_bytes(1, 20, "\x01\x02").encoded(), m, kFailed},
      {"global signature altered", key.encoded(), prehashed.with_payload_bytes(3, 0, "\x01").encoded(), m, kFailed},
      {"same key id, other key bytes",
       made.key_b.with_payload_bytes(1, 2, unbase64(key.lines[1]).substr(2, 8)).encoded(), prehashed.encoded(), m,
       kFailed},

      {"bad base64 in key", "!" + key.encoded(), prehashed.encoded(), m, "Invalid symbol 33, offset 0."},
      {"bad base64 length in key", bad_key_length, prehashed.encoded(), m,
       "Invalid input length: " + std::to_string(bad_key_length.size())},
      {"bad base64 in signature", key.encoded(), bad_signature_symbol, m, "Invalid symbol 42, offset 5."},
      {"key and signature bad: the key is read first", "Zg", bad_signature_symbol, m, "Invalid padding"},
      {"signature not UTF-8", key.encoded(), non_utf8_signature, m, undecodable_signature_message(non_utf8_signature)},
      {"key not UTF-8", non_utf8_key, prehashed.encoded(), m, undecodable_signature_message(non_utf8_key)},

      {"key without its second line", key.without_line(1).encoded(), prehashed.encoded(), m, kInvalidEncoding},
      {"key line not base64", key.with_line(1, key.lines[1] + "!").encoded(), prehashed.encoded(), m, kInvalidEncoding},
      {"key of 41 bytes", key.with_payload_size(1, 41).encoded(), prehashed.encoded(), m, kInvalidEncoding},
      {"key of 43 bytes", key.with_payload_size(1, 43).encoded(), prehashed.encoded(), m, kInvalidEncoding},
      {"signature of 73 bytes", key.encoded(), prehashed.with_payload_size(1, 73).encoded(), m, kInvalidEncoding},
      {"global signature of 65 bytes", key.encoded(), prehashed.with_payload_size(3, 65).encoded(), m,
       kInvalidEncoding},
      {"signature line not base64", key.encoded(), prehashed.with_line(1, "@" + prehashed.lines[1]).encoded(), m,
       kInvalidEncoding},
      {"global signature missing", key.encoded(), prehashed.without_line(3).encoded(), m, kInvalidEncoding},
      {"trusted comment prefix missing", key.encoded(),
       prehashed.with_line(2, "trusted comment:" + prehashed.lines[2].substr(17)).encoded(), m, kInvalidEncoding},
      {"trusted comment line too short", key.encoded(), prehashed.with_line(2, "trusted").encoded(), m,
       kInvalidEncoding},

      {"key algorithm Eb", key.with_payload_bytes(1, 0, "Eb").encoded(), prehashed.encoded(), m, kUnsupported},
      {"key algorithm ed", key.with_payload_bytes(1, 0, "ed").encoded(), prehashed.encoded(), m, kUnsupported},
      {"signature algorithm EX", key.encoded(), prehashed.with_payload_bytes(1, 0, "EX").encoded(), m, kUnsupported},
      {"signature algorithm Ed25519ph in other letters", key.encoded(),
       prehashed.with_payload_bytes(1, 0, "eD").encoded(), m, kUnsupported},
  };
}

// One matrix: the published vectors and the real tool's keys and
// signatures against every way a key, a signature or a package can be wrong.
TEST(SignatureVerification, Matrix) {
  // sodium_init() returns 1 when the library is already initialised, so only a negative value is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  ASSERT_TRUE(fs::exists(vectors())) << vectors();
  // Built after the checks above, so minisign is not run when either of them stops the test.
  const ToolMade made;
  auto cases = published_vector_cases();
  for (auto& c : tool_made_cases(made)) cases.push_back(std::move(c));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An expectation, not an assertion: one wrong row is reported under its name and the rest
    // still run.
    EXPECT_EQ(verify(c), c.expected);
  }
}

// What a deployer sees for a damaged manifest string, in full.
TEST(SignatureVerification, UndecodableSignatureMessageQuotesTheInput) {
  // The byte ff encodes as `/w==`, the text quoted in the message below. It is valid base64, but
  // what it decodes to is not UTF-8.
  const std::string input = base64("\xff");
  const auto key = base64(read_file(vectors() / "01-legacy-Ed-rust-minisign-verify" / "minisign.pub"));
  // The key is a good one, so the error can only come from the signature; the empty package plays
  // no part, as decoding fails first.
  auto result = verify_package_signature({}, input, key);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "The signature `/w==` could not be decoded. Check that it is a valid base64 string: it must be the "
            "contents of the .minisig file that the release tool produced, given as a string, not a path to it.");
}

}  // namespace
}  // namespace quorvin

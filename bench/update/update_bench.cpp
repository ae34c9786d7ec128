// Download from loopback, verify and install one update package, measured
// against the command-line road a person would take with the same package
// in the same run: curl -o, minisign -V, tar xzf. Each road runs in a child
// process of its own, so that its peak resident memory is its own.
//
//   quorvin-update-bench --url URL --signature FILE.minisig --pubkey FILE.pub
//                        --ca CA.pem --work DIR [--runs N]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/shell_quote.h"
#include "update/check/download.h"
#include "update/check/update_record.h"
#include "update/install/archive_library.h"
#include "update/install/install_root_marker.h"
#include "update/install/package_installation.h"
#include "update/signing/sodium_library.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvin;

struct Measurement {
  double seconds = 0;
  long peak_kib = 0;
  bool ok = false;
};

Measurement measure_in_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int code = body();
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // For a child, ru_maxrss is the largest of it and the children it waited
  // for: the biggest single process of a shell pipeline.
  return {elapsed.count(), usage.ru_maxrss, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string base64_file(const fs::path& path) {
  const fs::path out = path.string() + ".b64";
  if (std::system(("base64 -w0 " + shell_quote(path.string()) + " > " + shell_quote(out.string())).c_str()) != 0) {
    return "";
  }
  return read_file(out);
}

// An installed old version: a marker and a small executable.
fs::path fresh_install_root(const fs::path& work, int run) {
  fs::path root = work / ("installed-" + std::to_string(run)) / "app";
  fs::create_directories(root);
  std::ofstream(root / std::string(kInstallRootMarker)).close();
  std::ofstream(root / "quorvin") << "0.1.11";
  return root;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  for (const char* required : {"--url", "--signature", "--pubkey", "--ca", "--work"}) {
    if (!args.count(required)) {
      std::fprintf(stderr, "usage: %s --url URL --signature FILE --pubkey FILE --ca FILE --work DIR [--runs N]\n",
                   argv[0]);
      return 2;
    }
  }
  const int runs = args.count("--runs") ? std::stoi(args["--runs"]) : 3;
  // The updater loads libarchive and libsodium when it first unpacks or
  // hashes a package. Loaded here, before the runs, as they were when the
  // program linked them: each run is a fork of this process, and what it
  // measures is the update's work, not the dynamic loader's (which the
  // update check's own process does at its start either way).
  const auto archive = archive_library();
  const auto sodium = sodium_library();
  if (!archive || !sodium) {
    std::fprintf(stderr, "%s\n", (!archive ? archive.error() : sodium.error()).c_str());
    return 1;
  }
  const fs::path work = args["--work"];
  const std::string url = args["--url"];

  UpdateRecord record;
  record.download_url = url;
  record.signature = base64_file(args["--signature"]);
  record.settings.pubkey = base64_file(args["--pubkey"]);
  record.request.extra_ca_file = fs::path(args["--ca"]);
  record.version = args.count("--version") ? args["--version"] : "0.1.12";

  const auto ours = [&](int run) {
    return measure_in_child([&] {
      const fs::path root = fresh_install_root(work, run);
      using Clock = std::chrono::steady_clock;
      const auto t0 = Clock::now();
      // The package streams to a file beside the install root and is
      // hashed on the way; verification uses that digest and extraction
      // reads the file.
      UpdateRecord this_run = record;
      this_run.install_root = root;
      auto package = download_package(
          this_run, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
      const auto t1 = Clock::now();
      Result<void> outcome =
          package ? verify_downloaded_package(this_run, *package) : Result<void>(fail(package.error()));
      const auto t2 = Clock::now();
      if (outcome) outcome = install_package(root, *package, {this_run.signature});
      const auto t3 = Clock::now();
      if (!outcome) std::fprintf(stderr, "%s\n", outcome.error().c_str());
      const auto s = [](auto d) { return std::chrono::duration<double>(d).count(); };
      std::printf("    (quorvin run %d: download %.2f s, verify %.2f s, install %.2f s)\n", run, s(t1 - t0), s(t2 - t1),
                  s(t3 - t2));
      return outcome ? 0 : 1;
    });
  };
  const auto baseline = [&](int run, bool sync_after) {
    const fs::path dir = work / ("baseline-" + std::to_string(run) + (sync_after ? "-sync" : ""));
    const fs::path package = dir.string() + ".tar.gz";
    std::string command = "curl -sS --cacert " + shell_quote(args["--ca"]) + " -o " + shell_quote(package.string()) +
                          " " + shell_quote(url) + " && minisign -V -H -q -p " + shell_quote(args["--pubkey"]) +
                          " -x " + shell_quote(args["--signature"]) + " -m " + shell_quote(package.string()) +
                          " && mkdir " + shell_quote(dir.string()) + " && tar xzf " + shell_quote(package.string()) +
                          " -C " + shell_quote(dir.string());
    if (sync_after) command += " && sync -f " + shell_quote(dir.string());
    return measure_in_child([&] {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
      return 127;
    });
  };

  std::vector<double> ours_s, base_s, base_sync_s;
  long ours_kib = 0, base_kib = 0, base_sync_kib = 0;
  for (int run = 0; run < runs; ++run) {
    for (const auto& [measurement, seconds, kib] :
         {std::tuple{ours(run), &ours_s, &ours_kib}, std::tuple{baseline(run, false), &base_s, &base_kib},
          std::tuple{baseline(run, true), &base_sync_s, &base_sync_kib}}) {
      if (!measurement.ok) {
        std::fprintf(stderr, "run %d failed\n", run);
        return 1;
      }
      seconds->push_back(measurement.seconds);
      *kib = std::max(*kib, measurement.peak_kib);
    }
    // Clean up between runs so that the disk holds one run at a time.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(work)) {
      if (entry.path().filename().string().starts_with("installed-") ||
          entry.path().filename().string().starts_with("baseline-")) {
        fs::remove_all(entry.path(), ignored);
      }
    }
  }

  const double ours_wall = median(ours_s), base_wall = median(base_s), base_sync_wall = median(base_sync_s);
  std::printf("update package: %s, %d runs each, medians of wall time, largest peak RSS\n", url.c_str(), runs);
  std::printf("  quorvin download+verify+install : %7.2f s  %8.1f MiB\n", ours_wall, ours_kib / 1024.0);
  std::printf("  baseline curl+minisign+tar xzf  : %7.2f s  %8.1f MiB\n", base_wall, base_kib / 1024.0);
  std::printf("  baseline ... + sync -f          : %7.2f s  %8.1f MiB\n", base_sync_wall, base_sync_kib / 1024.0);
  std::printf("  ratio quorvin/baseline          : wall %.2fx, peak memory %.2fx\n", ours_wall / base_wall,
              static_cast<double>(ours_kib) / static_cast<double>(base_kib));
  std::printf("  ratio quorvin/baseline+sync     : wall %.2fx\n", ours_wall / base_sync_wall);
  return 0;
}

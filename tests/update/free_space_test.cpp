#include "update/install/free_space.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "install_test_support.h"
#include "raw_server_fixture.h"
#include "update/check/download.h"
#include "update_server_fixture.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

constexpr std::uint64_t kMiB = std::uint64_t{1024} * 1024;

TEST(FreeSpace, SizesReadAsAUserWouldSayThem) {
  EXPECT_EQ(describe_size(0), "0 bytes");
  EXPECT_EQ(describe_size(1023), "1023 bytes");
  EXPECT_EQ(describe_size(1024), "1.0 KiB");
  EXPECT_EQ(describe_size(3 * kMiB + std::uint64_t{400} * 1024), "3.4 MiB");
  EXPECT_EQ(describe_size(2048 * kMiB), "2.0 GiB");
}

// (free where the package goes, free beside the install root, one file
// system or two, footprint) → the message, or none.
TEST(FreeSpace, EachFileSystemNeedsRoomForWhatIsWrittenThere) {
  struct Case {
    const char* name;
    FileSystemRoom package_room;
    FileSystemRoom root_room;
    UpdateFootprint footprint;
    const char* message;  // nullptr: room enough
  };
  const Case cases[] = {
      {"one file system, room for both", {1, 30 * kMiB}, {1, 30 * kMiB}, {10 * kMiB, 20 * kMiB}, nullptr},
      {"one file system, room for the package alone",
       {1, 29 * kMiB},
       {1, 29 * kMiB},
       {10 * kMiB, 20 * kMiB},
       "Not enough free space for the update in `/opt`: it needs 30.0 MiB for the package and the unpacked "
       "application, and 29.0 MiB is free; nothing was downloaded"},
      {"two file systems, room on each", {1, 10 * kMiB}, {2, 30 * kMiB}, {10 * kMiB, 20 * kMiB}, nullptr},
      {"two file systems, no room for the package",
       {1, 9 * kMiB},
       {2, 100 * kMiB},
       {10 * kMiB, 20 * kMiB},
       "Not enough free space for the update package: it needs 10.0 MiB, and 9.0 MiB is free where it is "
       "downloaded; nothing was downloaded"},
      // Root's step keeps its own copy of the package beside the install.
      {"two file systems, no room beside the install",
       {1, 100 * kMiB},
       {2, 25 * kMiB},
       {10 * kMiB, 20 * kMiB},
       "Not enough free space for the update in `/opt`: it needs 30.0 MiB for the package and the unpacked "
       "application, and 25.0 MiB is free; nothing was downloaded"},
      {"no announced length, room for the tree", {1, 20 * kMiB}, {1, 20 * kMiB}, {0, 20 * kMiB}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto judged = judge_room("/opt/Quorvin", c.package_room, c.root_room, c.footprint);
    if (c.message == nullptr) {
      EXPECT_TRUE(judged) << judged.error();
    } else {
      ASSERT_FALSE(judged);
      EXPECT_EQ(judged.error(), c.message);
    }
  }
}

// A real, small file system: a 4 MiB tmpfs in a mount namespace of a child
// process, holding an install of 1 MiB. A package of 2 MiB fits, one of
// 3 MiB and more does not. Needs root, as CI has.
TEST(FreeSpace, ARealFileSystemWithoutRoomIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  ScratchDirectory scratch;
  const fs::path mount_point = scratch.path() / "small";
  fs::create_directories(mount_point);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=4m") != 0) {
      ::_exit(90);
    }
    const fs::path root = mount_point / "Quorvin";
    write_file(root / "quorvin", std::string(kMiB, 'x'));
    const int package = ::open(mount_point.c_str(), O_TMPFILE | O_RDWR, 0600);
    std::string said;
    for (const std::uint64_t size : {2 * kMiB, 3 * kMiB, 64 * kMiB}) {
      auto room = check_room_for_update(root, package, size);
      said += room ? std::string("room\n") : room.error() + "\n";
    }
    [[maybe_unused]] auto written = ::write(report[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string refused_3 = "Not enough free space for the update in `" + mount_point.string() +
                                "`: it needs 4.0 MiB for the package and the unpacked application, and 3.0 MiB is "
                                "free; nothing was downloaded";
  const std::string refused_64 = "Not enough free space for the update in `" + mount_point.string() +
                                 "`: it needs 65.0 MiB for the package and the unpacked application, and 3.0 MiB "
                                 "is free; nothing was downloaded";
  EXPECT_EQ(said, "room\n" + refused_3 + "\n" + refused_64 + "\n");
}

// The download itself asks first: an install on a 4 MiB file system is
// offered a package that announces 8 MiB, and the check ends at the head,
// before a byte of the body is taken. The download runs on a thread of its
// own that alone enters a mount namespace holding the small file system
// (the loopback server's thread stays where it was). Needs root, as CI has.
TEST(FreeSpace, ADownloadWithoutRoomEndsBeforeTheBody) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  ScratchDirectory scratch;
  const fs::path mount_point = scratch.path() / "small";
  fs::create_directories(mount_point);
  const std::string announced = std::to_string(8 * kMiB);
  RawServer server(true, [&](const std::string&, const RawServer::Write& write) {
    if (!write(raw_head("HTTP/1.1 200 OK", "Content-Length: " + announced + "\r\n"))) return;
    const std::string chunk(std::size_t{64} * 1024, 'x');
    for (std::uint64_t sent = 0; sent < 8 * kMiB; sent += chunk.size()) {
      if (!write(chunk)) return;
    }
  });
  std::string outcome;
  std::uint64_t delivered = 0;
  std::thread downloader([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=4m") != 0) {
      outcome = "could not mount the small file system";
      return;
    }
    const fs::path root = mount_point / "Quorvin";
    write_file(root / "quorvin", std::string(kMiB, 'x'));
    UpdateRecord record;
    record.download_url = server.url("/pkg");
    record.install_root = root;
    record.request.extra_ca_file = TestPki::get().ca_pem;
    auto package =
        download_package(record, [&](std::size_t length, std::optional<std::uint64_t>) { delivered += length; }, {});
    outcome = package ? "downloaded" : package.error();
  });
  downloader.join();
  EXPECT_EQ(outcome, "Not enough free space for the update in `" + mount_point.string() +
                         "`: it needs 9.0 MiB for the package and the unpacked application, and 3.0 MiB is free; "
                         "nothing was downloaded");
  EXPECT_EQ(delivered, 0u);
}

}  // namespace
}  // namespace quorvin

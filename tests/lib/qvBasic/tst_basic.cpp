/*
 * Checks rounding and number formatting, then reading from files and from memory. The stream tests
 * hold both stream types to one contract: Read returns how many bytes it could deliver, while
 * ReadBuffer delivers the full count or throws EReadError. Tests that need real files create them
 * in the system's temporary folder and delete them as their last step. The formatting test changes
 * the process-wide numeric locale, so it has to put it back for the tests that run after it.
 */
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "ExpectError.h"
#include "qvBasic.h"
#include "qvStream.h"

TEST(Basic, RoundHalfEven) {
  // Ties go to the even neighbour. 0.49999999999999994 guards against adding 0.5 and cutting off,
  // since that sum rounds to 1.0 in a double; 1e10 + 0.5 needs a result wider than 32 bits.
  const std::pair<double, std::int64_t> cases[] = {
      {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.49999999999999994, 0}, {1e10 + 0.5, 10000000000}, {7.2, 7},
  };
  for (auto [value, expected] : cases)
    EXPECT_EQ(RoundHalfEven(value), expected) << value;
}

TEST(Basic, FormatFixed2) {
  EXPECT_EQ(FormatFixed2(1234.5), "1234.50");
  EXPECT_EQ(FormatFixed2(0.004), "0.00");
  EXPECT_EQ(FormatFixed2(7, ','), "7,00");
  EXPECT_EQ(FormatFixed2(0.125), "0.12"); // exact binary tie: to even, as printf does
  EXPECT_EQ(FormatFixed2(0.375), "0.38");
  EXPECT_EQ(FormatFixed2(2.675), "2.67"); // 2.67499999... in binary
  // The user's numeric locale must not leak into the fixed format. Without a
  // comma locale this check could not fail (scripts/install-deps.sh makes one).
  struct tBackToC {
    // A destructor does the reset because a failing ASSERT returns from the test at once and would
    // skip a plain call at its end.
    ~tBackToC() { std::setlocale(LC_NUMERIC, "C"); }
  } backToC;
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "the locale de_DE.UTF-8 is not installed";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(FormatFixed2(1.5), "1.50");
  EXPECT_EQ(Format("ROI index (%d) is out of range.", -1), "ROI index (-1) is out of range.");
}

TEST(Stream, FileStreamReadsExactlyAndFailsPastTheEnd) {
  const auto path = std::filesystem::temp_directory_path() / "fociscope_stream_test.bin";
  {
    std::ofstream out(path, std::ios::binary);
    out << "abcdef";
  }
  tFileStream stream(path.string());
  EXPECT_EQ(stream.Size(), 6u);
  char buffer[8] = {};
  stream.SetPosition(2);
  stream.ReadBuffer(buffer, 3);
  EXPECT_EQ(std::string(buffer, 3), "cde");
  EXPECT_EQ(stream.Position(), 5u);
  // One of the six bytes is left, so a request for two throws, and the position stays at 5 instead
  // of moving to the end.
  EXPECT_THROW(stream.ReadBuffer(buffer, 2), EReadError);
  EXPECT_EQ(stream.Position(), 5u);
  stream.SetPosition(0);
  EXPECT_EQ(stream.Read(buffer, 8), 6u);
  std::filesystem::remove(path);
}

TEST(Stream, OpenErrorsNameTheFileAndTheReason) {
  try {
    tFileStream stream("/nonexistent/folder/x.tif");
    FAIL();
  } catch (const EFOpenError &e) {
    EXPECT_STREQ(e.what(), "Cannot open file \"/nonexistent/folder/x.tif\". No such file or directory");
  }
}

// Anything but a regular file is refused before it is opened: a named pipe
// would wait for a writer forever (the test's time-out catches a regression),
// and opening some devices already acts on them.
TEST(Stream, OnlyRegularFilesAreOpened) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fociscope-stream-" + std::to_string(getpid()));
  // Process numbers get reused, and mkfifo and bind both fail on a path that already exists.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string pipe = (dir / "pipe.tif").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string linkToPipe = (dir / "link.tif").string();
  // The link is judged by what it points to, yet the message names the link's own path.
  std::filesystem::create_symlink(pipe, linkToPipe);
  const std::string socketPath = (dir / "socket.tif").string();
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less leaves room for the terminating zero that strcpy writes.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  // Binding alone creates the socket's entry in the folder; closing the descriptor later does not
  // remove it, remove_all does.
  ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);

  const struct {
    std::string path;
    const char *reason;
  } cases[] = {
      {pipe, "Is a named pipe, not a regular file"},
      {linkToPipe, "Is a named pipe, not a regular file"},
      {socketPath, "Is a socket, not a regular file"},
      {"/dev/null", "Is a device, not a regular file"},
      {dir.string(), "Is a directory"},
  };
  for (const auto &c : cases)
    fociscope::test::ExpectError<EFOpenError>([&] { tFileStream stream(c.path); },
                                              ("Cannot open file \"" + c.path + "\". " + c.reason).c_str());
  close(listening);
  std::filesystem::remove_all(dir);
}

TEST(Stream, MemoryStream) {
  tMemoryStream stream(std::vector<std::uint8_t>{1, 2, 3});
  std::uint8_t b[4] = {};
  stream.ReadBuffer(b, 3);
  EXPECT_EQ(b[2], 3);
  EXPECT_THROW(stream.ReadBuffer(b, 1), EReadError);
  // Moving past the end is allowed; the next read is what reports it, as 0 bytes or as an
  // exception.
  stream.SetPosition(100);
  EXPECT_EQ(stream.Read(b, 1), 0u);
  EXPECT_THROW(stream.ReadBuffer(b, 1), EReadError);
}

/*
 * Checks how a shortcut, either a binary shell link or a desktop entry, is followed to the local
 * file it names. The first tests hand bytes or text straight to ShellLinkTarget and
 * DesktopLinkTarget, which answer with an empty string when there is no usable path. Later ones
 * write files into the TempDir folder and call ResolveShortcut, which also wants the target to
 * exist, or ShortcutTarget, which throws the reason where the other returns empty. Broken links
 * are made by patching or cutting the bytes from MakeShellLink. One test changes HOME and another
 * the working folder, both shared by the whole process.
 */
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ExpectError.h"
#include "ShellLinkFixture.h"
#include "TestPaths.h"
#include "qvStream.h"
#include "qvSystem.h"

using fociscope::test::MakeShellLink;
using fociscope::test::ShellLinkParts;
using fociscope::test::WriteBytes;
using fociscope::test::WriteText;

namespace {

ShellLinkParts Local(const std::string &base) {
  ShellLinkParts parts;
  parts.Base = base;
  return parts;
}

// Sets the UTF-16 base beside the code-page one, so that the result tells which of them was read.
ShellLinkParts Wide(const std::string &base, const std::u16string &unicodeBase) {
  ShellLinkParts parts = Local(base);
  parts.Unicode = true;
  parts.UnicodeBase = unicodeBase;
  return parts;
}

std::string Target(const std::vector<std::uint8_t> &bytes) {
  return ShellLinkTarget(bytes.data(), bytes.size());
}

// Gives each test an empty folder of its own and removes it afterwards with all it holds.
class TempDir : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("fociscope-system-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short can leave the folder behind, and mkfifo() would then fail because
    // its name exists.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string &name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

} // namespace

TEST(ShellLink, LocalPathFromBaseAndSuffix) {
  EXPECT_EQ(Target(MakeShellLink(Local("C:\\img\\c.tif"))), "C:\\img\\c.tif");
  // Base and suffix are joined as they stand, so the backslash that ends the base is the only
  // separator. Leaving out the ID list moves LinkInfo right behind the header, so its position has
  // to be worked out for each link.
  ShellLinkParts split = Local("C:\\img\\");
  split.Suffix = "c.tif";
  split.WithIdList = false;
  EXPECT_EQ(Target(MakeShellLink(split)), "C:\\img\\c.tif");
  // Code-page bytes: 0xE9 is e acute in Latin-1, 0x80 the euro sign in Windows-1252.
  EXPECT_EQ(Target(MakeShellLink(Local("C:\\Caf\xE9\\\x80.tif"))), "C:\\Caf\u00e9\\\u20ac.tif");
}

TEST(ShellLink, UnicodeFormsWinOverTheCodePage) {
  // The question mark in the code-page base must not reach the result. U+1F52C takes a surrogate
  // pair in UTF-16 and has to come out as one UTF-8 character of four bytes.
  ShellLinkParts parts = Wide("C:\\Bilder\\Zelle ?.tif", u"C:\\Bilder\\Zelle \u00e4\u6f22\U0001F52C.tif");
  EXPECT_EQ(Target(MakeShellLink(parts)), "C:\\Bilder\\Zelle \u00e4\u6f22\U0001F52C.tif");

  parts.UnicodeBase = u"C:\\x\xD800.tif"; // a lone surrogate
  EXPECT_EQ(Target(MakeShellLink(parts)), "C:\\x\uFFFD.tif");
}

TEST(ShellLink, NotALinkOrNoLocalPathGivesEmpty) {
  std::vector<std::uint8_t> link = MakeShellLink(Local("C:\\a.tif"));
  ShellLinkParts ignored = Local("C:\\a.tif");
  ignored.ExtraFlags = 0x100; // ForceNoLinkInfo
  EXPECT_EQ(Target(MakeShellLink(ignored)), "");
  EXPECT_EQ(ShellLinkTarget(nullptr, 0), "");

  // Each damage below starts from a fresh copy of the good link, so that a single change is what
  // empties the result.
  auto bad = link;
  bad[4] ^= 1; // class id
  EXPECT_EQ(Target(bad), "");
  bad = link;
  // The header size has to be 0x4C, which is 76; even one more is refused.
  bad[0] = 0x4D; // header size
  EXPECT_EQ(Target(bad), "");
  bad = link;
  // The LinkInfo bytes stay in place, so it is the flag that decides and not the data behind it.
  bad[20] &= ~0x02; // no LinkInfo
  EXPECT_EQ(Target(bad), "");

  // LinkInfo starts after 76 bytes of header, the 2-byte size of the ID list and 28 bytes of list,
  // at offset 106. This holds only for links built with an ID list.
  const std::size_t info = 76 + 2 + 28;
  bad = link;
  bad[info + 8] = 0x02; // a network share only
  EXPECT_EQ(Target(bad), "");
}

TEST(ShellLink, MalformedOffsetsAndSizesGiveEmpty) {
  const std::vector<std::uint8_t> link = MakeShellLink(Local("C:\\a.tif"));
  const std::size_t info = 76 + 2 + 28;
  // 0x1C, or 28, is the size of LinkInfo's own header, stored 4 bytes in. Finding it there shows
  // that info is right; otherwise the patches below would hit other fields.
  ASSERT_EQ(link[info + 4], 0x1C);
  struct Case {
    const char *name;
    std::size_t at;
    std::uint8_t value;
  };
  // Sizes and offsets are little-endian, so a patch to the second byte makes them large: 0xFF
  // there gives an ID list of at least 65280 bytes, and 0x10 a LinkInfo of at least 4096. A patch
  // to the first byte sets a small value: a size of 0x10 is 16, less than the 28 bytes of the
  // header, and an offset of 0x08 points back into that header.
  for (const Case &c :
       {Case{"id list larger than the file", 76 + 1, 0xFF}, Case{"LinkInfo larger than the file", info + 1, 0x10},
        Case{"LinkInfo smaller than its header", info, 0x10}, Case{"header larger than LinkInfo", info + 4, 0xF0},
        Case{"base path offset past LinkInfo", info + 0x10, 0xF0},
        Case{"base path offset inside the header", info + 0x10, 0x08},
        Case{"suffix offset past LinkInfo", info + 0x18, 0xF0}}) {
    auto bad = link;
    bad[c.at] = c.value;
    EXPECT_EQ(Target(bad), "") << c.name;
  }

  // A string that runs to the end of LinkInfo without its NUL.
  auto bad = link;
  // The low two bytes of the size are enough for a link this small.
  const std::uint32_t infoSize = bad[info] | bad[info + 1] << 8;
  bad[info + infoSize - 1] = 'x';
  EXPECT_EQ(Target(bad), "");
}

TEST(ShellLink, EveryTruncationGivesEmpty) {
  for (const ShellLinkParts &parts : {Local("C:\\img\\c.tif"), Wide("C:\\x", u"C:\\\u00e4")}) {
    const std::vector<std::uint8_t> link = MakeShellLink(parts);
    // The whole link has to resolve, or the empty results of the cuts would prove nothing.
    ASSERT_NE(Target(link), "");
    // The terminal block after LinkInfo is not needed; everything before it is.
    for (std::size_t n = 0; n + 4 < link.size(); ++n) {
      // A copy of exactly n bytes, so that the sanitizer sees any read past it.
      const std::vector<std::uint8_t> cut(link.begin(), link.begin() + std::ptrdiff_t(n));
      // The longest cut lacks 5 bytes, the 4 of the terminal block and the last one of LinkInfo.
      EXPECT_EQ(Target(cut), "") << n;
    }
  }
}

TEST(DesktopLink, Targets) {
  struct Case {
    const char *name;
    std::string text;
    std::string expected;
  };
  const std::string head = "[Desktop Entry]\nType=Link\n";
  // A target needs the Desktop Entry group, Type=Link and a file URL with an absolute path on this
  // machine; the rows that expect nothing lack one of these or hold a bad escape or a control
  // character. Percent escapes stand for bytes, so %C3%A4 becomes one UTF-8 letter. The row with
  // raw control characters states its length of 21, because its NUL would otherwise end the string
  // early.
  for (const Case &c : {
           Case{"plain", head + "URL=file:///data/a.tif\n", "/data/a.tif"},
           Case{"percent escapes and UTF-8", head + "URL=file:///data/a%20b%C3%A4.tif\n", "/data/a b\u00e4.tif"},
           Case{"localhost and CR LF", "[Desktop Entry]\r\nType=Link\r\nURL=file://LocalHost/x.tif\r\n", "/x.tif"},
           Case{"single slash form", head + "URL=file:/x.tif", "/x.tif"},
           Case{"spaces, comments, other groups",
                "# made by hand\n[Desktop Entry]\nName=x\nURL = file:///a.tif\n"
                "Type = Link\n[Desktop Action x]\nURL=file:///b.tif\n",
                "/a.tif"},
           Case{"value escapes", head + "URL=file:///a\\sb.tif\n", "/a b.tif"},
           Case{"fragment cut", head + "URL=file:///a.tif#page\n", "/a.tif"},
           Case{"application entry", "[Desktop Entry]\nType=Application\nURL=file:///a.tif\n", ""},
           Case{"no type", "[Desktop Entry]\nURL=file:///a.tif\n", ""},
           Case{"no URL", head, ""},
           Case{"outside the entry group", "[Other]\nType=Link\nURL=file:///a.tif\n", ""},
           Case{"remote host", head + "URL=file://server/a.tif\n", ""},
           Case{"web URL", head + "URL=https://example.org/a.tif\n", ""},
           Case{"relative", head + "URL=file:a.tif\n", ""},
           Case{"bad escape", head + "URL=file:///a%2g.tif\n", ""},
           Case{"cut escape", head + "URL=file:///a%2", ""},
           Case{"NUL escape", head + "URL=file:///a%00b\n", ""},
           Case{"raw control characters", head + std::string("URL=file:///a\0b\x01.tif\n", 21), ""},
           Case{"empty", "", ""},
       })
    EXPECT_EQ(DesktopLinkTarget(c.text), c.expected) << c.name;
}

/// Sets HOME for one test and puts the old value back.
class HomeFolder {
public:
  // A null value removes HOME from the environment.
  explicit HomeFolder(const char *value) {
    // Copied at once, because the text returned by getenv() may change with the setenv() below.
    if (const char *old = std::getenv("HOME"))
      old_ = old;
    if (value)
      setenv("HOME", value, 1);
    else
      unsetenv("HOME");
  }
  ~HomeFolder() {
    // No old value means that HOME was not set at all, which differs from an empty one, so it is
    // removed again.
    if (old_)
      setenv("HOME", old_->c_str(), 1);
    else
      unsetenv("HOME");
  }

private:
  std::optional<std::string> old_;
};

TEST(DesktopLink, ByteOrderMarkAndHomeFolderForms) {
  // The percent sign and the hash show that the home folder goes in untouched: %20 in it stays and
  // # cuts nothing off, while a%20b in the rest of the URL is decoded.
  const HomeFolder home("/home/ann%20b#c");
  struct Case {
    const char *name;
    std::string text;
    std::string expected;
  };
  const std::string head = "[Desktop Entry]\nType=Link\n";
  // Only URL[$e] is expanded, for $HOME as a whole name and for ~ without a user's name behind it.
  // The byte-order mark is skipped only at the very start of the text; after a line break it
  // spoils the group heading.
  for (const Case &c : {
           Case{"byte-order mark", "\xEF\xBB\xBF" + head + "URL=file:///a.tif\n", "/a.tif"},
           Case{"mark not at the start", "\n\xEF\xBB\xBF" + head + "URL=file:///a.tif\n", ""},
           Case{"$e plain URL", head + "URL[$e]=file:///a.tif\n", "/a.tif"},
           Case{"$e $HOME in the URL", head + "URL[$e]=file:$HOME/pics/a%20b.tif\n", "/home/ann%20b#c/pics/a b.tif"},
           Case{"$e ~ in the URL", head + "URL[$e]=file:~/a.tif\n", "/home/ann%20b#c/a.tif"},
           Case{"$e leading $HOME", head + "URL[$e]=$HOME/a.tif\n", "/home/ann%20b#c/a.tif"},
           Case{"$e leading ~", head + "URL[$e]=~/a.tif\n", "/home/ann%20b#c/a.tif"},
           Case{"$e the home folder itself", head + "URL[$e]=$HOME\n", "/home/ann%20b#c"},
           Case{"$e another user's ~", head + "URL[$e]=~bob/a.tif\n", ""},
           Case{"$e a longer name", head + "URL[$e]=$HOMEX/a.tif\n", ""},
           Case{"$HOME without $e", head + "URL=file:$HOME/a.tif\n", ""},
           Case{"the first URL counts", head + "URL=file:///a.tif\nURL[$e]=file:///b.tif\n", "/a.tif"},
       })
    EXPECT_EQ(DesktopLinkTarget(c.text), c.expected) << c.name;

  // Both objects live to the end of the test and go in reverse order: this one puts back the value
  // set above, then the first restores the original.
  const HomeFolder noHome(nullptr);
  EXPECT_EQ(DesktopLinkTarget("[Desktop Entry]\nType=Link\nURL[$e]=file:$HOME/a.tif\n"), "");
}

TEST(ShortcutNames, ExtensionCaseIgnoredLastComponentOnly) {
  for (const char *yes : {"a.lnk", "/x/PHOTO.LNK", "b.Lnk", "c.desktop", "/d/E.DESKTOP"})
    EXPECT_TRUE(IsShortcutFileName(yes)) << yes;
  // The extension counts only at the end of the last component, so neither a folder named x.lnk
  // nor a .tif behind .lnk makes a shortcut.
  for (const char *no : {"a.tif", "a.lnk.tif", "/x.lnk/a", "lnk", "a.lnkx", "a.xlnk", ""})
    EXPECT_FALSE(IsShortcutFileName(no)) << no;
}

TEST_F(TempDir, ResolveReadsFilesAndDropsMissingTargets) {
  // The space is what %20 in link.desktop further down has to turn into.
  const std::string image = Path("c d.tif");
  WriteText(image, "II*");

  WriteBytes(Path("photo.LNK"), MakeShellLink(Local(image)));
  EXPECT_EQ(ResolveShortcut(Path("photo.LNK")), image);

  // The code-page base is useless here, so the file can be found only through the Unicode base and
  // suffix.
  ShellLinkParts unicode = Wide("?", u"");
  const std::string wideImage = Path("\u00e4\u6f22.tif");
  WriteText(wideImage, "II*");
  // The file name takes 9 bytes in UTF-8, 2 and 3 for its two letters and 4 for .tif. Without them
  // the folder and its closing slash remain.
  for (unsigned char c : wideImage.substr(0, wideImage.size() - 9))
    unicode.UnicodeBase += char16_t(c); // the temp folder is ASCII
  unicode.UnicodeSuffix = u"\u00e4\u6f22.tif";
  WriteBytes(Path("wide.lnk"), MakeShellLink(unicode));
  EXPECT_EQ(ResolveShortcut(Path("wide.lnk")), wideImage);

  WriteText(Path("link.desktop"), "[Desktop Entry]\nType=Link\nURL=file://" + Path("c%20d.tif") + "\n");
  EXPECT_EQ(ResolveShortcut(Path("link.desktop")), image);

  WriteBytes(Path("gone.lnk"), MakeShellLink(Local(Path("gone.tif"))));
  EXPECT_EQ(ResolveShortcut(Path("gone.lnk")), "");
  // The link itself is sound, but its target is no path of this system.
  WriteBytes(Path("windows.lnk"), MakeShellLink(Local("C:\\img\\c.tif")));
  EXPECT_EQ(ResolveShortcut(Path("windows.lnk")), "");

  auto truncated = MakeShellLink(Local(image));
  // 100 bytes end inside the ID list, before LinkInfo would start at 106.
  truncated.resize(100);
  WriteBytes(Path("truncated.lnk"), truncated);
  EXPECT_EQ(ResolveShortcut(Path("truncated.lnk")), "");

  EXPECT_EQ(ResolveShortcut(Path("missing.lnk")), "");
  EXPECT_EQ(ResolveShortcut(image), ""); // not a shortcut's name
  // A shell link under a .desktop name is read as a desktop entry and fails.
  WriteBytes(Path("mislabelled.desktop"), MakeShellLink(Local(image)));
  EXPECT_EQ(ResolveShortcut(Path("mislabelled.desktop")), "");
}

// A shortcut that cannot be followed is refused with the shortcut's own name
// and the reason; a named pipe in its place is refused without waiting for a
// writer (the test's time-out catches a regression).
TEST_F(TempDir, ShortcutErrorsNameTheShortcut) {
  const std::string image = Path("c.tif");
  WriteText(image, "II*");
  WriteBytes(Path("good.lnk"), MakeShellLink(Local(image)));
  EXPECT_EQ(ShortcutTarget(Path("good.lnk")), image);

  // Asserted, because without the pipes their rows below would only test missing files.
  ASSERT_EQ(mkfifo(Path("pipe.lnk").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(Path("pipe.desktop").c_str(), 0600), 0);
  WriteBytes(Path("gone.lnk"), MakeShellLink(Local(Path("gone.tif"))));
  WriteBytes(Path("windows.lnk"), MakeShellLink(Local("C:\\img\\c.tif")));
  WriteText(Path("broken.lnk"), "not a link");
  WriteText(Path("app.desktop"), "[Desktop Entry]\nType=Application\nExec=x\n");
  // Relative to the working folder this would name the image.
  std::filesystem::current_path(dir_);
  WriteBytes(Path("relative.lnk"), MakeShellLink(Local("c.tif")));
  // The relative name does reach a file from here, so the refusal below is due to the path being
  // relative and not to a missing target.
  ASSERT_TRUE(std::filesystem::exists("c.tif"));

  struct Case {
    std::string name;
    std::string reason;
  };
  // A missing shortcut gets the system's own text, while a link to a missing file names that
  // target. A target that is not an absolute path on this system counts as not local.
  for (const Case &c : {
           Case{"pipe.lnk", "Is a named pipe, not a regular file"},
           Case{"pipe.desktop", "Is a named pipe, not a regular file"},
           Case{"missing.lnk", "No such file or directory"},
           Case{"gone.lnk", "Its target \"" + Path("gone.tif") + "\" does not exist"},
           Case{"windows.lnk", "Does not point to a local file"},
           Case{"relative.lnk", "Does not point to a local file"},
           Case{"broken.lnk", "Does not point to a local file"},
           Case{"app.desktop", "Does not point to a local file"},
           Case{"c.tif", "Not a shortcut"},
       }) {
    const std::string path = Path(c.name);
    fociscope::test::ExpectError<EFOpenError>([&] { ShortcutTarget(path); },
                                              ("Cannot open file \"" + path + "\". " + c.reason).c_str());
    // ResolveShortcut fails on the same files but returns empty instead of throwing.
    EXPECT_EQ(ResolveShortcut(path), "") << c.name;
  }
  // Leaves the folder before TearDown removes it, since relative paths no longer work in a deleted
  // working folder.
  std::filesystem::current_path(std::filesystem::temp_directory_path());
}

TEST_F(TempDir, LongNamesResolveWhole) {
  // Three folders of 100 characters and a file name of 124 add 428 characters, slashes included,
  // while each single name stays below the usual limit of 255.
  std::string folder = dir_.string();
  for (int i = 0; i < 3; ++i) {
    folder += "/" + std::string(100, char('a' + i));
    std::filesystem::create_directory(folder);
  }
  const std::string image = folder + "/" + std::string(120, 'z') + ".tif";
  ASSERT_GT(image.size(), 260u);
  WriteText(image, "II*");
  WriteBytes(Path("long.lnk"), MakeShellLink(Local(image)));
  EXPECT_EQ(ResolveShortcut(Path("long.lnk")), image);
}

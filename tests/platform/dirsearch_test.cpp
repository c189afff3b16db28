#include "platform/dirsearch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dirsearch_internal.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct WildcardCase {
  const char* wildcard;
  const char* name;
  bool matches;
};

TEST(MatchesWildcard, ComparesNameAndExtensionAsDosDoes) {
  const WildcardCase cases[] = {
      {"*.FLF", "A.FLF", true},
      {"*.FLF", "NIGHT.FLF", true},
      {"*.FLF", "NIGHT.RDF", false},
      {"*.FLF", "FLF", false},
      {"*.FLF", "A.FL", false},
      {"*.flf", "A.FLF", true},
      {"*.FLF", "a.flf", true},
      {"A?C.*", "ABC.TXT", true},
      {"A?C.*", "AXC", true},
      {"A?C.*", "AC.TXT", false},
      {"A?C.*", "ABCD.TXT", false},
      {"a?c.*", "AbC.x", true},
      {"AB?.*", "AB.TXT", true},  // "?" also matches the end of a part
      {"*.*", "A.FLF", true},
      {"*.*", "README", true},
      {"*.*", "LOG.CFG", true},
      {"*", "README", true},
      {"*", "README.TXT", false},  // no "." in the wildcard: no extension
      {"*.", "README", true},
      {"*.", "README.TXT", false},
      {"README", "README", true},
      {"README", "readme", true},
      {"README", "README.TXT", false},
      {"LOG.CFG", "LOG.CFG", true},
      {"LOG.CFG", "LOG.CFX", false},
      {"LOG.C?G", "LOG.CFG", true},
      {"L*.CFG", "LOG.CFG", true},
      {"L*X.CFG", "LOG.CFG", true},  // DOS ignores what follows "*" in a part
      {"M*.CFG", "LOG.CFG", false},
      {"*.R?F", "TALLY.RDF", true},
      {"*.R?F", "TALLY.RF", false},
      {"*.RD?", "TALLY.RD", true},
      {"????????.???", "ABCDEFGH.IJK", true},
      {"???.*", "ABCD.X", false},
      {"", "A.FLF", false},
  };
  for (const WildcardCase& c : cases) {
    EXPECT_EQ(platform::MatchesWildcard(c.wildcard, c.name), c.matches)
        << "wildcard \"" << c.wildcard << "\", name \"" << c.name << "\"";
  }
}

struct NameCase {
  const char* host;
  const char* dos;  // nullptr: no DOS name
};

TEST(DosNameOf, KeepsOnlyNamesDosCouldHold) {
  const NameCase cases[] = {
      {"a.flf", "A.FLF"},
      {"Night.Rdf", "NIGHT.RDF"},
      {"README", "README"},
      {"ABCDEFGH.IJK", "ABCDEFGH.IJK"},
      {"ABCDEFGHI.TXT", nullptr},  // name part too long
      {"A.TEXT", nullptr},         // extension too long
      {"a.b.c", nullptr},          // two dots
      {"my file.flf", nullptr},    // blank
      {"a+b.flf", nullptr},        // character DOS forbids
      {"abc.", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {".profile", ".PROFILE"},  // hidden host file
      {".a.b", ".A.B"},
      {"caf\xc3\xa9.flf", nullptr},
  };
  for (const NameCase& c : cases) {
    std::string dos = "unchanged";
    bool ok = platform::DosNameOf(c.host, &dos);
    EXPECT_EQ(ok, c.dos != nullptr) << "host name \"" << c.host << "\"";
    if (ok && c.dos != nullptr) {
      EXPECT_EQ(dos, c.dos) << "host name \"" << c.host << "\"";
    }
  }
}

class DirSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("dirsearch"));
    dir_ = scratch_.path();
    fs::create_directories(dir_ / "Sub");
  }
  void TearDown() override { scratch_.Leave(); }
  void Touch(const fs::path& name, const char* text = "x") { std::ofstream(dir_ / name) << text; }

  // Every name the search finds, in the order found.
  std::vector<std::string> Names(const char* pattern, unsigned attrSet, int* rc = nullptr) {
    std::vector<std::string> names;
    platform::DirSearch search;
    platform::DirEntry entry;
    int e = platform::FindFirst(pattern, attrSet, &search, &entry);
    if (rc != nullptr) *rc = e;
    while (e == 0) {
      names.push_back(entry.name);
      e = platform::FindNext(&search, &entry);
    }
    if (rc == nullptr) {
      EXPECT_EQ(e, platform::kDosNoMoreFiles) << pattern;
    }
    return names;
  }
  flynotetest::ScratchDir scratch_;
  fs::path dir_;
};

using NameList = std::vector<std::string>;

TEST_F(DirSearchTest, FindsMatchingEntriesOfOneDirectory) {
  Touch("b.flf");
  Touch("A.FLF");
  Touch("Night.Flf", "12345");
  Touch("tally.rdf");
  Touch("Sub/inner.flf");
  Touch("much too long.flf");
  EXPECT_EQ(Names("*.FLF", 0), (NameList{"A.FLF", "B.FLF", "NIGHT.FLF"}));
  EXPECT_EQ(Names("*.flf", 0), (NameList{"A.FLF", "B.FLF", "NIGHT.FLF"}));
  EXPECT_EQ(Names("SUB\\*.FLF", 0), (NameList{"INNER.FLF"}));
  EXPECT_EQ(Names("sub/*.*", 0), (NameList{"INNER.FLF"}));

  platform::DirSearch search;
  platform::DirEntry entry;
  ASSERT_EQ(platform::FindFirst("N*.FLF", 0, &search, &entry), 0);
  EXPECT_EQ(entry.name, "NIGHT.FLF");
  EXPECT_EQ(entry.size, 5);
  EXPECT_EQ(entry.attr, platform::kAttrArchive);
  EXPECT_EQ(platform::FindNext(&search, &entry), platform::kDosNoMoreFiles);
  EXPECT_EQ(platform::FindNext(&search, &entry), platform::kDosNoMoreFiles);
}

TEST_F(DirSearchTest, NoMatchAndMissingDirectoryAreErrors) {
  Touch("A.FLF");
  int rc = 0;
  EXPECT_TRUE(Names("*.RDF", 0, &rc).empty());
  EXPECT_EQ(rc, platform::kDosNoMoreFiles);
  EXPECT_TRUE(Names("NOWHERE\\*.*", 0, &rc).empty());
  EXPECT_EQ(rc, 3);
  EXPECT_TRUE(Names("A.FLF\\*.*", 0, &rc).empty());  // a file is no directory
  EXPECT_EQ(rc, 3);
  ::unsetenv("FLYNOTE_DRIVE_Q");
  EXPECT_TRUE(Names("Q:*.*", 0, &rc).empty());
  EXPECT_EQ(rc, 15);
}

TEST_F(DirSearchTest, DriveLetterNamesADirectory) {
  Touch("Sub/INNER.FLF");
  ::setenv("FLYNOTE_DRIVE_Q", (dir_ / "Sub").c_str(), 1);
  EXPECT_EQ(Names("Q:*.FLF", 0), (NameList{"INNER.FLF"}));
  EXPECT_EQ(Names("Q:\\*.FLF", 0), (NameList{"INNER.FLF"}));
  ::unsetenv("FLYNOTE_DRIVE_Q");
}

TEST_F(DirSearchTest, AttributesDecideWhatIsFound) {
  Touch("PLAIN.TXT");
  Touch("LOCKED.TXT");
  fs::permissions(dir_ / "LOCKED.TXT", fs::perms::owner_read | fs::perms::group_read);
  Touch(".HIDE");
  fs::create_directories(dir_ / "DIR.D");
  // A socket stands for the entries that are neither plain files nor directories.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock = (dir_ / "SOCK").string();
  bool haveSocket = sock.size() < sizeof addr.sun_path;
  if (haveSocket) {
    std::strcpy(addr.sun_path, sock.c_str());
    haveSocket = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }

  // Read-only and archive never keep an entry out; the others must be asked for.
  EXPECT_EQ(Names("*.*", 0), (NameList{"LOCKED.TXT", "PLAIN.TXT"}));
  EXPECT_EQ(Names("*.*", platform::kAttrDirectory),
            (NameList{"DIR.D", "LOCKED.TXT", "PLAIN.TXT", "SUB"}));
  EXPECT_EQ(Names("*.*", platform::kAttrHidden), (NameList{".HIDE", "LOCKED.TXT", "PLAIN.TXT"}));
  if (haveSocket) {
    EXPECT_EQ(Names("*.*", platform::kAttrSystem), (NameList{"LOCKED.TXT", "PLAIN.TXT", "SOCK"}));
  }
  ::close(fd);

  platform::DirSearch search;
  platform::DirEntry entry;
  struct Expect {
    const char* name;
    unsigned attr;
  };
  const Expect expected[] = {
      {"PLAIN.TXT", platform::kAttrArchive},
      {"LOCKED.TXT", platform::kAttrArchive | platform::kAttrReadOnly},
      {".HIDE", platform::kAttrArchive | platform::kAttrHidden},
      {"DIR.D", platform::kAttrDirectory},
  };
  for (const Expect& x : expected) {
    ASSERT_EQ(platform::FindFirst(x.name, platform::kAttrAnyFile, &search, &entry), 0) << x.name;
    EXPECT_EQ(entry.name, x.name);
    EXPECT_EQ(entry.attr, x.attr) << x.name;
  }
  if (haveSocket) {
    ASSERT_EQ(platform::FindFirst("SOCK", platform::kAttrAnyFile, &search, &entry), 0);
    EXPECT_EQ(entry.attr & platform::kAttrSystem, platform::kAttrSystem);
  }
}

TEST_F(DirSearchTest, NamesDifferingOnlyInCaseAreListedOnce) {
  Touch("A.FLF");
  Touch("a.flf");
  EXPECT_EQ(Names("*.FLF", 0), (NameList{"A.FLF"}));
}

}  // namespace

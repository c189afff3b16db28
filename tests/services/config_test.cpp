#include "services/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

Bytes ReadFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const char* name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string Str(const Bytes& b, std::size_t offset, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data()) + offset, n);
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("config"));
    dir_ = scratch_.path();
    services::InitConfig();
    ASSERT_NE(services::Config, nullptr);
  }
  void TearDown() override {
    platform::FailFileCallAt(0);
    services::FreeConfig();
    services::BlackAndWhite = false;
    services::ResetColourSets();
    scratch_.Leave();
  }
  flynotetest::ScratchDir scratch_;
  fs::path dir_;
};

TEST_F(ConfigTest, FirstLoadCreatesTheDefaultsAtTheirOffsets) {
  services::LoadConfig();
  Bytes b = ReadFile("LOG.CFG");
  ASSERT_EQ(b.size(), 388u);
  struct Expect {
    std::size_t offset;
    Bytes bytes;
  };
  const Expect expects[] = {
      {0, {0}},     {31, {0}},           {62, {80, 0, 80, 0}}, {66, {132, 0, 132, 0}},
      {70, {0, 0}}, {72, {0}},           {113, {0}},           {154, {0}},
      {195, {0}},   {236, Bytes(13, 0)}, {249, {1, 1}},        {321, {1, ' '}},
      {323, {0}},   {354, {0}},
  };
  for (const Expect& e : expects) {
    EXPECT_EQ(Bytes(b.begin() + e.offset, b.begin() + e.offset + e.bytes.size()), e.bytes)
        << "at offset " << e.offset;
  }
  const char* codes[14] = {"AIR ", "ROT ", "GLI ", "LTA ", "GND ", "SEL ", "MEL ",
                           "SES ", "MES ", "HLC ", "GYR ", "ASH ", "BAL ", "N/A "};
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(b[251 + 5 * i], 4) << "code " << i + 1;
    EXPECT_EQ(Str(b, 252 + 5 * i, 4), codes[i]) << "code " << i + 1;
  }
}

TEST_F(ConfigTest, SavedFieldsLandAtTheirOffsetsAndLoadBack) {
  services::Config->PrinterName[1].assign("LaserJet");
  services::Config->NormalWidth[1] = -2;
  services::Config->CompressedWidth[0] = 0x1234;
  services::Config->CanCompress[1] = 1;
  services::Config->ResetCodes[1].assign("27,69");
  services::Config->CompressCodes[0].assign("15");
  services::Config->OutputFileName.assign("LOG.TXT");
  services::Config->LastMenuItem = 5;
  services::Config->LastMenu = 3;
  services::Config->CategoryClassCodes[13].assign("XYZ ");
  services::Config->DataDrive.assign("C");
  services::Config->DataDirectory.assign("\\LOGS");
  services::Config->DataPath.assign("C:\\LOGS\\");
  services::SaveConfig();
  Bytes b = ReadFile("LOG.CFG");
  ASSERT_EQ(b.size(), 388u);
  EXPECT_EQ(b[31], 8);
  EXPECT_EQ(Str(b, 32, 8), "LaserJet");
  EXPECT_EQ(b[64], 0xFE);
  EXPECT_EQ(b[65], 0xFF);
  EXPECT_EQ(b[66], 0x34);
  EXPECT_EQ(b[67], 0x12);
  EXPECT_EQ(b[71], 1);
  EXPECT_EQ(Str(b, 113, 6),
            "\x05"
            "27,69");
  EXPECT_EQ(Str(b, 154, 3),
            "\x02"
            "15");
  EXPECT_EQ(Str(b, 236, 8), "\x07LOG.TXT");
  EXPECT_EQ(b[249], 5);
  EXPECT_EQ(b[250], 3);
  EXPECT_EQ(Str(b, 316, 5), "\x04XYZ ");
  EXPECT_EQ(Str(b, 321, 2),
            "\x01"
            "C");
  EXPECT_EQ(Str(b, 323, 6), "\x05\\LOGS");
  EXPECT_EQ(Str(b, 354, 9),
            "\x08"
            "C:\\LOGS\\");

  services::InitConfig();
  EXPECT_EQ(services::Config->LastMenu, 1);
  services::LoadConfig();
  EXPECT_EQ(services::Config->LastMenu, 3);
  EXPECT_EQ(services::Config->DataPath.str(), "C:\\LOGS\\");
  EXPECT_EQ(services::Config->NormalWidth[1], -2);
  EXPECT_EQ(services::Config->CategoryClassCodes[13].str(), "XYZ ");
}

TEST_F(ConfigTest, LastMenuZeroIsLoadedUnchanged) {
  services::SaveConfig();
  Bytes b = ReadFile("LOG.CFG");
  b[250] = 0;
  WriteFile("LOG.CFG", b);
  services::LoadConfig();
  EXPECT_EQ(services::Config->LastMenu, 0);
}

TEST_F(ConfigTest, ShortFileFillsOnlyItsLengthAndStaysAsItWas) {
  Bytes shortFile(100, 0x41);
  shortFile[62] = 40;  // NormalWidth[0] low byte
  WriteFile("LOG.CFG", shortFile);
  services::LoadConfig();
  EXPECT_EQ(services::Config->PrinterName[0].len, 0x41);
  EXPECT_EQ(services::Config->NormalWidth[0], 0x4128);
  EXPECT_EQ(services::Config->LastMenu, 1);
  EXPECT_EQ(services::Config->CategoryClassCodes[0].str(), "AIR ");
  EXPECT_EQ(ReadFile("LOG.CFG"), shortFile);
}

TEST_F(ConfigTest, SaveKeepsBytesBeyondTheRecord) {
  Bytes longFile(400, 0x55);
  WriteFile("LOG.CFG", longFile);
  services::SaveConfig();
  Bytes b = ReadFile("LOG.CFG");
  ASSERT_EQ(b.size(), 400u);
  EXPECT_EQ(b[250], 1);
  EXPECT_EQ(Bytes(b.begin() + 388, b.end()), Bytes(12, 0x55));
}

TEST_F(ConfigTest, FailedWriteOrReadLeavesFileAndRecordAlone) {
  Bytes before(388, 0x33);
  WriteFile("LOG.CFG", before);
  services::Config->LastMenu = 2;
  // Each file call of the save failing in turn, then none: LOG.CFG holds the old bytes or
  // the new record, and the copy it is written through is gone.
  Bytes saved;
  for (long n = 1; n < 30; ++n) {
    SCOPED_TRACE(n);
    WriteFile("LOG.CFG", before);
    platform::FailFileCallAt(n);
    services::SaveConfig();
    bool completed = platform::FileFaultPending();
    platform::FailFileCallAt(0);
    Bytes now = ReadFile("LOG.CFG");
    EXPECT_FALSE(std::filesystem::exists("LOG.CF~"));
    if (now != before) {
      ASSERT_EQ(now.size(), before.size());
      EXPECT_EQ(now[250], 2);
      saved = now;
    }
    if (completed) break;
  }
  EXPECT_FALSE(saved.empty()) << "the save never completed";
  // A LOG.CFG that cannot be written is left alone.
  WriteFile("LOG.CFG", before);
  platform::SetReadOnlyFiles(true);
  services::SaveConfig();
  platform::SetReadOnlyFiles(false);
  EXPECT_EQ(ReadFile("LOG.CFG"), before);

  platform::ResetFileCallCount();
  platform::FailFileCallAt(2);  // open succeeds, the read fails
  services::LoadConfig();
  EXPECT_EQ(services::Config->LastMenu, 2);
}

TEST_F(ConfigTest, ADataLocationNotChangedSinceItWasReadKeepsTheFilesBytes) {
  services::Config->DataDirectory.assign("NOPE");
  services::Config->DataPath.assign("NOPE\\");
  services::SaveConfig();
  services::InitConfig();
  services::LoadConfig();
  // Another program mends the location meanwhile; the rest of the record is still saved.
  Bytes mended = ReadFile("LOG.CFG");
  mended[354] = 5;
  std::memcpy(&mended[355], "DATA\\", 5);
  WriteFile("LOG.CFG", mended);
  services::Config->LastMenu = 3;
  services::SaveConfig();
  Bytes b = ReadFile("LOG.CFG");
  EXPECT_EQ(b[250], 3);
  EXPECT_EQ(Bytes(b.begin() + 321, b.end()), Bytes(mended.begin() + 321, mended.end()));

  // A location set in this run is written, and stays until it is changed again.
  services::Config->DataPath.assign("B:\\");
  services::SaveConfig();
  EXPECT_EQ(Str(ReadFile("LOG.CFG"), 354, 4),
            "\x03"
            "B:\\");
  services::Config->LastMenu = 2;
  services::SaveConfig();
  EXPECT_EQ(Str(ReadFile("LOG.CFG"), 354, 4),
            "\x03"
            "B:\\");

  // A short file held no location: the record's is written.
  WriteFile("LOG.CFG", Bytes(100, 0));
  services::InitConfig();
  services::LoadConfig();
  services::SaveConfig();
  Bytes full = ReadFile("LOG.CFG");
  ASSERT_EQ(full.size(), 388u);
  EXPECT_EQ(Str(full, 321, 2), "\x01 ");
}

TEST_F(ConfigTest, BlackAndWhiteMakesEverySetWhiteOnBlack) {
  const services::ColourSet colour[4] = {{15, 3, 0, 7}, {0, 3, 0, 7}, {15, 1, 0, 7}, {14, 1, 0, 7}};
  services::SetBlackAndWhiteColours();  // BlackAndWhite false: nothing changes
  for (int set = 1; set <= 4; ++set) {
    const services::ColourSet& c = services::GetColourSet(set);
    EXPECT_EQ(std::memcmp(&c, &colour[set - 1], 4), 0) << "set " << set;
  }
  services::BlackAndWhite = true;
  services::SetBlackAndWhiteColours();
  for (int set = 1; set <= 4; ++set) {
    const services::ColourSet& c = services::GetColourSet(set);
    EXPECT_EQ(c.fg, 15);
    EXPECT_EQ(c.bg, 0);
    EXPECT_EQ(c.enhancedFg, 0);
    EXPECT_EQ(c.enhancedBg, 7);
  }
}

}  // namespace

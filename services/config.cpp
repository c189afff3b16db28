#include "services/config.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/windows.h"

namespace services {

ConfigRecord* Config = nullptr;
bool BlackAndWhite = false;
bool AtpMode = false;

namespace {

constexpr const char* kDefaultCodes[14] = {"AIR ", "ROT ", "GLI ", "LTA ", "GND ", "SEL ", "MEL ",
                                           "SES ", "MES ", "HLC ", "GYR ", "ASH ", "BAL ", "N/A "};

constexpr ColourSet kColourDefaults[kColourSets] = {
    {15, 3, 0, 7},  // white on cyan; black on light grey
    {0, 3, 0, 7},   // black on cyan
    {15, 1, 0, 7},  // white on blue
    {14, 1, 0, 7},  // yellow on blue
};
constexpr ColourSet kBlackAndWhiteSet = {15, 0, 0, 7};

// The data location (drive, directory, DataPath) as LoadConfig read it from LOG.CFG. While
// the record still holds it, SaveConfig writes the file's own bytes there again: a location
// the pilot did not change (one naming a folder that is not there, say) is never written
// back over the file, whatever else is saved.
constexpr std::size_t kLocationOffset = offsetof(ConfigRecord, DataDrive);
constexpr std::size_t kLocationBytes = kConfigSize - kLocationOffset;
unsigned char g_locationAsRead[kLocationBytes];
bool g_locationFromFile = false;

const unsigned char* LocationOf(const ConfigRecord* c) {
  return reinterpret_cast<const unsigned char*>(c) + kLocationOffset;
}

ColourSet colourSets[kColourSets] = {kColourDefaults[0], kColourDefaults[1], kColourDefaults[2],
                                     kColourDefaults[3]};

void FillDefaults(ConfigRecord* c) {
  *c = ConfigRecord{};  // a new OutputFileName is all zero bytes
  for (int n = 0; n < 2; ++n) {
    c->NormalWidth[n] = 80;
    c->CompressedWidth[n] = 132;
    c->CanCompress[n] = 0;
  }
  c->LastMenuItem = 1;
  c->LastMenu = 1;
  for (int i = 0; i < 14; ++i) c->CategoryClassCodes[i].assign(kDefaultCodes[i]);
  c->DataDrive.assign(" ");
}

}  // namespace

namespace {

// The status of a LOG.CFG that is there but cannot be read (permissions, a link to
// nothing): it is neither read nor replaced, and the data location it names is unknown.
std::string g_unreadableConfig;

// Kind of the file at LOG.CFG: 1 a readable file, 0 nothing, -1 anything else (noted).
int ConfigFileKind() {
  platform::FileStatus status;
  if (platform::QueryFile(kConfigFileName, &status) != 0) return -1;
  if (status.kind == platform::FileKind::Missing) return 0;
  if (status.kind == platform::FileKind::Regular) return 1;
  g_unreadableConfig = platform::FileStatusText(status);
  return -1;
}

}  // namespace

void InitConfig() {
  if (Config == nullptr) Config = new (std::nothrow) ConfigRecord;
  if (Config != nullptr) FillDefaults(Config);
  g_locationFromFile = false;
  g_unreadableConfig.clear();
}

bool ConfigUnreadable(std::string* why) {
  if (g_unreadableConfig.empty()) return false;
  *why = std::string(kConfigFileName) + ": " + g_unreadableConfig;
  return true;
}

void FreeConfig() {
  delete Config;
  Config = nullptr;
}

const char* DefaultCategoryClassCode(int i) {
  return (i >= 1 && i <= 14) ? kDefaultCodes[i - 1] : "";
}

// The record goes into a copy beside LOG.CFG, which is committed and renamed over it, so an
// interruption at any byte leaves the old settings or the new ones. A LOG.CFG that cannot be
// opened for writing (read-only) is left alone, as are any bytes it holds past the record.
void SaveConfig() {
  if (Config == nullptr) return;
  bool keepFileLocation =
      g_locationFromFile && std::memcmp(LocationOf(Config), g_locationAsRead, kLocationBytes) == 0;
  std::vector<unsigned char> bytes;
  int kind = ConfigFileKind();
  if (kind < 0) return;  // there, but not to be read: not replaced either
  if (kind > 0) {
    int handle = -1;
    if (platform::FileOpen(kConfigFileName, platform::OpenMode::ReadWrite, &handle) != 0) return;
    std::int64_t size = 0;
    std::size_t got = 0;
    int rc = platform::FileSize(handle, &size);
    constexpr std::int64_t kLargest = 64 * 1024;  // a LOG.CFG is one record
    if (rc == 0) bytes.resize(static_cast<std::size_t>(size < kLargest ? size : kLargest));
    if (rc == 0) rc = platform::FileReadAt(handle, 0, bytes.data(), bytes.size(), &got);
    platform::FileClose(handle);
    if (rc != 0) return;
    bytes.resize(got);
  }
  ConfigRecord image = *Config;
  if (keepFileLocation && bytes.size() >= kConfigSize)
    std::memcpy(reinterpret_cast<unsigned char*>(&image) + kLocationOffset,
                bytes.data() + kLocationOffset, kLocationBytes);
  if (bytes.size() < kConfigSize) bytes.resize(kConfigSize);
  std::memcpy(bytes.data(), &image, kConfigSize);
  const std::string copy = platform::ReplacementNameOf(kConfigFileName);
  int handle = -1;
  if (platform::FileCreate(copy, &handle) != 0) return;
  std::size_t written = 0;
  int rc = platform::FileWriteAt(handle, 0, bytes.data(), bytes.size(), &written);
  if (rc == 0 && written != bytes.size()) rc = platform::kDosWriteError;
  if (rc == 0) rc = platform::FileCommit(handle);
  platform::FileClose(handle);
  if (rc == 0) rc = platform::FileReplace(copy, kConfigFileName);
  if (rc != 0) {
    platform::FileErase(copy);
    return;
  }
  if (!keepFileLocation) {
    std::memcpy(g_locationAsRead, LocationOf(Config), kLocationBytes);
    g_locationFromFile = true;
  }
}

void LoadConfig() {
  if (Config == nullptr) return;
  int kind = ConfigFileKind();
  if (kind < 0) return;  // the defaults stay in memory; the file is left alone
  if (kind == 0) {
    SaveConfig();
    return;
  }
  int handle = -1;
  if (platform::FileOpen(kConfigFileName, platform::OpenMode::Read, &handle) != 0) return;
  // Read into a copy first so that a failed read leaves the defaults whole.
  ConfigRecord copy = *Config;
  std::size_t got = 0;
  int rc = platform::FileReadAt(handle, 0, &copy, kConfigSize, &got);
  platform::FileClose(handle);
  if (rc == 0 && got <= static_cast<std::size_t>(kConfigSize)) {
    *Config = copy;
    g_locationFromFile = got == static_cast<std::size_t>(kConfigSize);
    std::memcpy(g_locationAsRead, LocationOf(Config), kLocationBytes);
  }
}

const ColourSet& GetColourSet(int set) {
  if (set < 1 || set > kColourSets) set = 3;
  return colourSets[set - 1];
}

void UseColourSet(int set) {
  const ColourSet& c = GetColourSet(set);
  ui::SetColors(c.fg, c.bg, c.enhancedFg, c.enhancedBg);
}

void ResetColourSets() {
  for (int i = 0; i < kColourSets; ++i) colourSets[i] = kColourDefaults[i];
}

void SetBlackAndWhiteColours() {
  if (!BlackAndWhite) return;
  for (ColourSet& c : colourSets) c = kBlackAndWhiteSet;
}

void StartEngineAndConsole() {
  ui::InitConsole();
  store::InitTableEngine();
  store::InitIndexEngine();
  ui::InitWindows();
  ui::SetCoordinateMode(1);
  store::SetDeletedOn();
  store::SetSafetyOff();
  store::SetExactOff();
  ui::HideCursor();
  ui::SetBeep(770, 1, 100);
  store::SetErrorHaltOff();
}

}  // namespace services

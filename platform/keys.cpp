#include "platform/keys.h"

#include <cstring>

#include "platform/text.h"

namespace platform {

namespace {

struct NamedKey {
  const char* name;
  KeyEvent key;
};

constexpr NamedKey kNamedKeys[] = {
    {"Enter", {13, 0x1C}},    {"Esc", {27, 0x01}},        {"Tab", {9, 0x0F}},
    {"Backspace", {8, 0x0E}}, {"Ctrl-Enter", {10, 0x1C}}, {"Ctrl-J", {10, 0x24}},
    {"Shift-Tab", {0, 0x0F}}, {"F1", {0, 0x3B}},          {"F2", {0, 0x3C}},
    {"F3", {0, 0x3D}},        {"F4", {0, 0x3E}},          {"F5", {0, 0x3F}},
    {"F6", {0, 0x40}},        {"F7", {0, 0x41}},          {"F8", {0, 0x42}},
    {"F9", {0, 0x43}},        {"F10", {0, 0x44}},         {"Home", {0, 0x47}},
    {"Up", {0, 0x48}},        {"PgUp", {0, 0x49}},        {"Left", {0, 0x4B}},
    {"Right", {0, 0x4D}},     {"End", {0, 0x4F}},         {"Down", {0, 0x50}},
    {"PgDn", {0, 0x51}},      {"Ins", {0, 0x52}},         {"Del", {0, 0x53}},
    {"Ctrl-Left", {0, 0x73}}, {"Ctrl-Right", {0, 0x74}},  {"Ctrl-End", {0, 0x75}},
    {"Ctrl-PgDn", {0, 0x76}}, {"Ctrl-Home", {0, 0x77}},   {"Ctrl-PgUp", {0, 0x84}},
    {"Space", {' ', 0x39}},
};

}  // namespace

bool KeyFromName(const char* name, KeyEvent* key) {
  for (const NamedKey& k : kNamedKeys) {
    if (std::strcmp(k.name, name) == 0) {
      *key = k.key;
      return true;
    }
  }
  std::size_t len = std::strlen(name);
  if (len == 6 && std::strncmp(name, "Ctrl-", 5) == 0) {
    char c = name[5];
    c = AsciiUpper(c);
    if (c >= 'A' && c <= 'Z') {
      *key = {static_cast<unsigned char>(c - 'A' + 1), 0};
      return true;
    }
  }
  if (len == 5 && std::strncmp(name, "Alt-", 4) == 0 && name[4] >= '0' && name[4] <= '9') {
    int n = name[4] == '0' ? 10 : name[4] - '0';
    *key = {0, static_cast<unsigned char>(0x3A + n)};
    return true;
  }
  if (len == 1) {
    *key = {static_cast<unsigned char>(name[0]), 0};
    return true;
  }
  return false;
}

}  // namespace platform

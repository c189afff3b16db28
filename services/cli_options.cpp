#include "services/cli_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace services {

OptionWord SplitOption(const char* arg) {
  OptionWord word;
  word.name = arg;
  std::size_t eq = word.name.find('=');
  if (eq != std::string::npos) {
    word.value = word.name.substr(eq + 1);
    word.name.resize(eq);
    word.hasValue = true;
  }
  return word;
}

bool NoValueGiven(const OptionWord& word) {
  if (!word.hasValue) return true;
  std::fprintf(stderr, "flynote: %s takes no value\n", word.name.c_str());
  return false;
}

bool TakeOptionValue(int argc, char** argv, int* i, OptionWord* word, const char* what) {
  if (word->hasValue) return true;
  if (*i + 1 >= argc) {
    std::fprintf(stderr, "flynote: %s needs %s\n", word->name.c_str(), what);
    return false;
  }
  word->value = argv[++*i];
  return true;
}

std::string AbsolutePath(const std::string& file) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(file, ec);
  return ec ? file : p.lexically_normal().string();
}

std::string AbsoluteHostPath(std::string_view dosName) {
  std::string host;
  if (platform::ResolvePath(dosName, &host) != 0) host = std::string(dosName);
  return AbsolutePath(host);
}

bool ReadNamedFile(const std::string& file, void* block, std::size_t size, std::size_t* got) {
  *got = 0;
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "flynote: %s: %s\n", file.c_str(), std::strerror(errno));
    return false;
  }
  *got = std::fread(block, 1, size, in);
  bool readError = std::ferror(in) != 0;
  int readErrno = errno;
  std::fclose(in);
  if (readError) {
    std::fprintf(stderr, "flynote: %s: %s\n", file.c_str(), std::strerror(readErrno));
    return false;
  }
  return true;
}

bool EndOfOutput(FILE* out, const char* name) {
  if (std::fflush(out) == 0 && !std::ferror(out)) return true;
  int e = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "flynote: %s: %s\n", name, std::strerror(e));
  return false;
}

}  // namespace services

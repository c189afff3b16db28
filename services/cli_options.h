// The words of the command line's options, for every group of them (the exchanges, the
// documents, currency under today's rules): "--name" or "--name=value", a value after the
// "=" or as the next argument, and the files they name.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace services {

struct OptionWord {
  std::string name;  // "--name"
  std::string value;
  bool hasValue = false;  // given after "="
};

// Splits one argument at its first "=".
OptionWord SplitOption(const char* arg);

// For an option that takes no value: false (reported on standard error) when one was given.
bool NoValueGiven(const OptionWord& word);

// For an option that takes a value: the one after "=", else the next argument (moving *i
// past it); false (reported: "--name needs WHAT") when there is none.
bool TakeOptionValue(int argc, char** argv, int* i, OptionWord* word, const char* what);

// A file named on the command line, made absolute from the current directory, so that it
// survives the program's move into its home.
std::string AbsolutePath(const std::string& file);
// The host file a DOS name resolves to, absolute (the name as given when it cannot be
// resolved).
std::string AbsoluteHostPath(std::string_view dosName);

// Reads up to `size` bytes from the start of a file the command line names (a definition, a
// filter) into block: true with *got the count; false (reported with the system's words and
// the path) when the file cannot be opened or read.
bool ReadNamedFile(const std::string& file, void* block, std::size_t size, std::size_t* got);

// The end of a command whose work was writing to `out`: true when all its text got there;
// false, with the reason on standard error ("flynote: standard output: No space left on
// device"), when some did not (a full disk, a closed pipe). `name` names the stream.
bool EndOfOutput(FILE* out, const char* name);

}  // namespace services

// Text that comes from outside the game (the environment, the command line,
// the working directory, a library's words), made safe for one line on a
// terminal: its control bytes and stray bytes escaped, its length cut.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// The most bytes of outside text a message shows.
constexpr std::size_t mostOutsideBytes = 160;

// `text` between `quote`s, with the quote, the backslash, control bytes and
// bytes that are not UTF-8 written as C escapes (\n, \t, \", \\, \xNN), and
// past mostOutsideBytes cut, saying so: "abc..."... (5000 bytes). With a
// quote of '\0', the same without quotes, for a library's own words.
std::string quotedText(const std::string& text, char quote = '"');

// `text` as it is where nothing in it could mislead (letters, digits, UTF-8
// letters and / . _ - + , : @ % = ~), as ordinary paths are; else quoted.
std::string plainOrQuotedText(const std::string& text);

// The working directory as a message about a file read there shows it: as
// plainOrQuotedText gives it, or what became of it (deleted, unreadable).
std::string workingDirectoryText();

// What a file that is not a regular file is ("a FIFO", "a directory", ...),
// for the message that refuses it.
const char* kindOfFile(mode_t mode);

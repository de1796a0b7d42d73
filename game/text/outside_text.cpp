// Outside text made fit for one line of a message.
#include "text/outside_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace {

// The length of the UTF-8 sequence at `at` that is a printable character
// (not a C1 control, not an overlong or a surrogate), or 0.
std::size_t printableSequence(const std::string& text, std::size_t at)
{
    // Through unsigned char, since a plain char may be signed and a byte of 0x80 or more would
    // then fail the range tests below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned first = byte(0);
    std::size_t length = 0;
    unsigned lowest = 0;
    unsigned code = 0;
    // C0 and C1 could only begin overlong forms, and F5 upwards only codes past U+10FFFF, so none
    // of them is accepted as a first byte.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        code = first & 0x1F;
        lowest = 0xA0;  // U+0080 to U+009F are the C1 controls
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        code = first & 0x0F;
        lowest = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        code = first & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; i++) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC, which is above
        // 0x800 and so passes as three bytes.
        code = code << 6 | (byte(i) & 0x3F);
    }
    // A code below `lowest` was written longer than it needs: E0 80 AF comes to 0x2F and is
    // refused.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

void appendEscape(std::string& out, unsigned char byte)
{
    switch (byte) {
    case '\n':
        out += "\\n";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\r':
        out += "\\r";
        return;
    default: {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        out += escape;
    }
    }
}

}  // namespace

std::string quotedText(const std::string& text, char quote)
{
    // The limit counts bytes of `text`, not of the result: 160 control bytes come out as up to 640
    // characters of escapes.
    const std::size_t shown = std::min(text.size(), mostOutsideBytes);
    std::string out = quote != '\0' ? std::string(1, quote) : std::string();
    std::size_t at = 0;
    while (at < shown) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // The backslash is doubled even without quotes, so that a literal \n in the text differs
        // from an escaped newline.
        if ((quote != '\0' && byte == static_cast<unsigned char>(quote)) || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
            at++;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            at++;
        } else if (const std::size_t length = printableSequence(text, at); length != 0 && at + length <= shown) {
            out.append(text, at, length);
            at += length;
        } else {
            // Also reached by a good character that the cut would split: a three-byte one at 159
            // of a longer text has its first byte escaped and the rest dropped.
            appendEscape(out, byte);
            at++;
        }
    }
    if (quote != '\0')
        out += quote;
    if (shown < text.size())
        out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

std::string plainOrQuotedText(const std::string& text)
{
    // An empty text is shown as "" rather than leaving a gap in the message.
    if (text.empty() || text.size() > mostOutsideBytes)
        return quotedText(text);
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // strchr also finds the terminating zero, so without the test for 0 a NUL byte would pass
        // as plain.
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            (byte != 0 && std::strchr("/._-+,:@%=~", byte) != nullptr)) {
            at++;
            continue;
        }
        // A space, a quote or a control byte gets length 0 here, and one such byte has the whole
        // text quoted.
        const std::size_t length = byte >= 0x80 ? printableSequence(text, at) : 0;
        if (length == 0)
            return quotedText(text);
        at += length;
    }
    return text;
}

std::string workingDirectoryText()
{
    // Allocated by getcwd: no path buffer on the stack, and no length limit.
    char* path = getcwd(nullptr, 0);
    if (path != nullptr) {
        const std::string shown = plainOrQuotedText(path);
        std::free(path);
        return shown;
    }
    if (errno == ENOENT)
        return "the working directory, which has been deleted";
    return std::string("the working directory (") + std::strerror(errno) + ")";
}

const char* kindOfFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    // Whatever matched no test ends here, a regular file too, so the caller rules that out first.
    return "a special file";
}

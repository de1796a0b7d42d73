// The game's own reader of BMP pictures: the headers and the palette checked
// against the file, then only the rows needed read, RLE decoded with every
// run checked, deeper pixels brought to 8 bits.
#include "pictures/pictures.h"

#include "rules/court.h"
#include "text/outside_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Little-endian fields of the file, read byte by byte whatever the machine.
std::uint32_t readUnsigned16(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8;
}

std::uint32_t readUnsigned32(const unsigned char* bytes)
{
    return readUnsigned16(bytes) | readUnsigned16(bytes + 2) << 16;
}

long long readSigned32(const unsigned char* bytes)
{
    const std::uint32_t value = readUnsigned32(bytes);
    return value < 0x80000000U ? static_cast<long long>(value) : static_cast<long long>(value) - 0x100000000LL;
}

std::string sizeText(long long width, long long height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string hexText(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

const char* const saveItPlain = "; save it as an uncompressed BMP (ImageMagick: convert IN -compress none BMP3:OUT)";

enum class Pixels { plain, rle8, rle4, bitFields };

// Where everything of a picture lies in its file, as its headers say and
// checkBmp found sound.
struct Layout {
    long long width = 0;
    long long height = 0;  // positive; topDown says which way the rows go
    bool topDown = false;
    unsigned bits = 0;
    Pixels pixels = Pixels::plain;
    std::uint32_t masks[3] = {};  // red, green, blue, for 16 and 32 bits
    std::uint64_t paletteOffset = 0;
    unsigned paletteEntries = 0;
    unsigned entrySize = 4;  // 3 in the OS/2 1.x form
    std::uint64_t pixelOffset = 0;
    std::uint64_t rowSize = 0;      // of an uncompressed row, padded to 4 bytes
    long long rowPixels = 0;        // the pixels that fill a padded row, padding included
    std::uint64_t encodedSize = 0;  // of RLE pixels: how much of the file they may take
    std::uint64_t soundEncodedSize = 0;  // the most a sound encoding of them needs
};

bool usableMask(std::uint32_t mask, unsigned bits)
{
    if (mask == 0 || (bits == 16 && mask > 0xFFFF))
        return false;
    const std::uint32_t lowest = mask & (~mask + 1);
    const std::uint32_t shifted = mask / lowest;
    return (shifted & (shifted + 1)) == 0;  // one run of ones
}

// How far RLE pixels may go past the most a picture's sound encoding needs,
// for codes that draw nothing.
constexpr std::uint64_t rleSlack = 1 << 20;

std::string checkBmp(const unsigned char* bytes, std::size_t size, std::uint64_t fileSize, Layout& layout)
{
    // File header: "BM", file size, two reserved words, offset of the pixels.
    // Then the info header, starting with its own size: 12 bytes in the old
    // OS/2 form (16-bit sizes), 16 or 64 in OS/2's second form, 40 or more in
    // the Windows forms (32-bit sizes; 108 is V4, 124 is V5).
    if (size < 2 || bytes[0] != 'B' || bytes[1] != 'M')
        return "it is not a BMP picture";
    if (size < 18)
        return "it is too short to be a BMP picture";
    const std::uint64_t infoSize = readUnsigned32(bytes + 14);
    const std::uint64_t headersEnd = 14 + infoSize;
    if (infoSize != 12 && infoSize != 16 && infoSize < 40)
        return "its header is of an unknown kind (" + std::to_string(infoSize) +
               " bytes); save it again as a BMP with a 40, 108 or 124-byte header";
    if (headersEnd > fileSize)
        return "it is cut short: " + std::to_string(fileSize) + " bytes where its header needs " +
               std::to_string(headersEnd);
    if (infoSize > 1024)
        return "its header is of an unknown kind (" + std::to_string(infoSize) +
               " bytes); save it again as a BMP with a 40, 108 or 124-byte header";
    const bool os2 = infoSize == 12;
    const bool os2Second = infoSize == 16 || infoSize == 64;
    // The fields read below lie within the headers' first 138 bytes (a V5
    // header's colour profile fields end there).
    if (size < std::min<std::uint64_t>(headersEnd, 138) || size < (os2 ? 26 : 30))
        return "it is too short to be a BMP picture";

    long long width = 0;
    long long height = 0;
    std::uint32_t compression = 0;
    if (os2) {
        width = readUnsigned16(bytes + 18);
        height = readUnsigned16(bytes + 20);
        layout.bits = readUnsigned16(bytes + 24);
        layout.entrySize = 3;
    } else {
        width = readSigned32(bytes + 18);
        height = readSigned32(bytes + 22);
        layout.bits = readUnsigned16(bytes + 28);
        compression = infoSize >= 20 ? readUnsigned32(bytes + 30) : 0;
    }
    layout.topDown = height < 0 && !os2;
    if (width < 1 || height == 0 || width > 8192 || height > 8192 || height < -8192)
        return "it claims a size of " + sizeText(width, height) +
               "; the game reads pictures of 1 to 8192 pixels a side";
    layout.width = width;
    layout.height = height < 0 ? -height : height;
    const unsigned bits = layout.bits;
    switch (bits) {
    case 1: case 4: case 8: case 16: case 24: case 32:
        break;
    default:
        return "its pixels are of " + std::to_string(bits) +
               " bits each, which the game does not read; it reads 1, 4, 8, 16, 24 or 32";
    }

    std::uint64_t maskBytes = 0;  // colour masks after a 40-byte header
    switch (compression) {
    case 0:
        layout.pixels = Pixels::plain;
        break;
    case 1:
    case 2: {
        const unsigned rleBits = compression == 1 ? 8 : 4;
        const std::string kind = compression == 1 ? "RLE8" : "RLE4";
        if (bits != rleBits)
            return "it says its " + std::to_string(bits) + "-bit pixels are " + kind + "-compressed, which only " +
                   std::to_string(rleBits) + "-bit pixels can be" + saveItPlain;
        if (layout.topDown)
            return "its pixels are " + kind + "-compressed and stored top-down, which BMP does not allow" +
                   saveItPlain;
        layout.pixels = compression == 1 ? Pixels::rle8 : Pixels::rle4;
        break;
    }
    case 3:
    case 6:
        if (os2Second)
            return compression == 3 ? std::string("its pixels are Huffman-compressed (an OS/2 form), which the "
                                                  "game does not read") + saveItPlain
                                    : std::string("its pixels are compressed in an OS/2 form the game does not "
                                                  "read") + saveItPlain;
        if (bits != 16 && bits != 32)
            return "it says its " + std::to_string(bits) +
                   "-bit pixels are in bit fields, which only 16 and 32-bit pixels can be, so it cannot be decoded" +
                   saveItPlain;
        layout.pixels = Pixels::bitFields;
        if (infoSize == 40)
            maskBytes = compression == 3 ? 12 : 16;
        break;
    case 4:
        return std::string(os2Second ? "its pixels are RLE24-compressed (an OS/2 form)"
                                     : "its pixels are a JPEG picture inside the BMP") +
               ", which the game does not read" + saveItPlain;
    case 5:
        return std::string("its pixels are a PNG picture inside the BMP, which the game does not read") + saveItPlain;
    default:
        return "its pixels are compressed in a way the game does not know (compression " +
               std::to_string(compression) + ")" + saveItPlain;
    }

    if (layout.pixels == Pixels::bitFields) {
        if (size < 66)
            return "it is cut short: " + std::to_string(fileSize) + " bytes where its colour masks need 66";
        for (int i = 0; i < 3; i++)
            layout.masks[i] = readUnsigned32(bytes + 54 + 4 * i);
        const std::uint32_t* m = layout.masks;
        if (!usableMask(m[0], bits) || !usableMask(m[1], bits) || !usableMask(m[2], bits) || (m[0] & m[1]) != 0 ||
            (m[0] & m[2]) != 0 || (m[1] & m[2]) != 0)
            return "its colour masks (red " + hexText(m[0]) + ", green " + hexText(m[1]) + ", blue " + hexText(m[2]) +
                   ") are not " + std::to_string(bits) +
                   "-bit colours the game can read: each must be one run of bits of its own" + saveItPlain;
    } else if (bits == 16) {
        layout.masks[0] = 0x7C00;
        layout.masks[1] = 0x03E0;
        layout.masks[2] = 0x001F;
    } else if (bits == 32) {
        layout.masks[0] = 0xFF0000;
        layout.masks[1] = 0x00FF00;
        layout.masks[2] = 0x0000FF;
    }

    // The palette follows the headers (and the masks); up to 8 bits a pixel
    // it holds the colours the pixels index, as many as the header says it
    // uses or all 2^bits. Deeper pictures may carry one as a hint.
    layout.paletteOffset = headersEnd + maskBytes;
    // The count of colours used is a field of every header but OS/2's first
    // two forms; the entries past it are black, whatever the file holds there.
    const std::uint32_t used = infoSize >= 40 ? readUnsigned32(bytes + 46) : 0;
    std::uint64_t storedEntries = 0;  // as the header says, to find where the pixels may start
    if (bits <= 8) {
        layout.paletteEntries = used != 0 && used < (1U << bits) ? used : 1U << bits;
        storedEntries = layout.paletteEntries;
    } else {
        // A hint of any length that the game has no use for: the pixels
        // bring their own colours. Only its length counts, for the gap.
        layout.paletteEntries = 0;
        storedEntries = used;
    }
    const std::uint64_t paletteEnd = layout.paletteOffset + storedEntries * layout.entrySize;

    const std::uint64_t pixelOffset = readUnsigned32(bytes + 10);
    layout.pixelOffset = pixelOffset;
    if (pixelOffset > fileSize)
        return "its header puts its pixels at byte " + std::to_string(pixelOffset) + ", past the end of its " +
               std::to_string(fileSize) + " bytes";
    if (pixelOffset < layout.paletteOffset)
        return "its header puts its pixels at byte " + std::to_string(pixelOffset) + ", inside its " +
               std::to_string(layout.paletteOffset) + " bytes of headers";
    if (pixelOffset < paletteEnd)  // a palette cut short by the pixels: what is there counts
        layout.paletteEntries = static_cast<unsigned>(std::min<std::uint64_t>(
            layout.paletteEntries, (pixelOffset - layout.paletteOffset) / layout.entrySize));
    // Real files leave a small gap at times (alignment, a palette of 256
    // entries where fewer are said to be used); a V5 header may place its
    // colour profile there.
    std::uint64_t allowedGap = 1024;
    if (infoSize >= 124) {
        const std::uint64_t profileStart = 14 + std::uint64_t(readUnsigned32(bytes + 14 + 112));
        const std::uint64_t profileSize = readUnsigned32(bytes + 14 + 116);
        if (profileStart >= paletteEnd && profileStart + profileSize <= pixelOffset)
            allowedGap += profileSize;
    }
    if (pixelOffset > std::max(paletteEnd, layout.paletteOffset) + allowedGap)
        return "its header puts its pixels at byte " + std::to_string(pixelOffset) +
               ", but its headers and palette end at byte " + std::to_string(paletteEnd) +
               "; the game reads pictures whose pixels follow them";
    const std::uint64_t readPaletteEnd =
        layout.paletteOffset + std::uint64_t(layout.paletteEntries) * layout.entrySize;
    if (size < std::min<std::uint64_t>(pixelOffset, bmpHeadRoom) &&
        size < std::min<std::uint64_t>(readPaletteEnd, fileSize))
        return "it is too short to be a BMP picture";

    // Each row of pixels is padded to a whole number of 4-byte words. These
    // sizes are at most 8192 a side and 32 bits a pixel: nothing overflows.
    layout.rowSize = (std::uint64_t(layout.width) * bits + 31) / 32 * 4;
    layout.rowPixels = static_cast<long long>(layout.rowSize * 8 / bits);
    if (layout.pixels == Pixels::rle8 || layout.pixels == Pixels::rle4) {
        // The most a sound encoding can take: a run of one pixel for each
        // pixel of the padded row (2 bytes), and an end of line for each
        // row. Codes that draw nothing (empty jumps) are sound too, and may
        // take a megabyte more; past that the reading stops, so that what a
        // file only claims costs nothing.
        const std::uint64_t most = std::uint64_t(layout.height) * (2 * std::uint64_t(layout.rowPixels) + 4) + 2;
        layout.soundEncodedSize = most + rleSlack;
        layout.encodedSize = std::min(fileSize - pixelOffset, layout.soundEncodedSize);
        if (layout.encodedSize == 0)
            return "it is cut short: " + std::to_string(fileSize) + " bytes, its RLE pixels missing";
        return "";
    }
    const std::uint64_t needed = pixelOffset + std::uint64_t(layout.height) * layout.rowSize;
    if (fileSize < needed)
        return "it is cut short: " + std::to_string(fileSize) + " bytes where its header needs " +
               std::to_string(needed);
    return "";
}

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int opened) : number(opened) {}
    ~Descriptor()
    {
        if (number >= 0)
            close(number);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return number; }

private:
    int number;
};

// Reads `count` bytes at `offset`; false when the file holds fewer there.
bool readAt(int file, unsigned char* into, std::size_t count, std::uint64_t offset, const std::string& where)
{
    std::size_t got = 0;
    while (got < count) {
        const ssize_t now = pread(file, into + got, count - got, static_cast<off_t>(offset + got));
        if (now < 0 && errno == EINTR)
            continue;
        if (now < 0)
            throw StartupError("cannot read " + where + ": " + std::strerror(errno));
        if (now == 0)
            return false;
        got += static_cast<std::size_t>(now);
    }
    return true;
}

// The RLE pixels, read a block at a time, never past `limit` bytes.
class EncodedBytes {
public:
    EncodedBytes(int descriptor, std::uint64_t from, std::uint64_t most, const std::string& named)
        : file(descriptor), start(from), limit(most), where(named), block(blockSize)
    {
    }
    // The next byte; false at the end of what may be read.
    bool next(unsigned& value)
    {
        if (position == filled) {
            if (offset >= limit)
                return false;
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, limit - offset));
            ssize_t got = 0;
            do
                got = pread(file, block.data(), count, static_cast<off_t>(start + offset));
            while (got < 0 && errno == EINTR);
            if (got < 0)
                throw StartupError("cannot read " + where + ": " + std::strerror(errno));
            if (got == 0)
                return false;
            position = 0;
            filled = static_cast<std::size_t>(got);
            offset += filled;
        }
        value = block[position++];
        return true;
    }
    std::uint64_t consumed() const { return offset - (filled - position); }
    // Whether the reading stopped at `limit` rather than at the file's end.
    bool atLimit() const { return position == filled && offset >= limit; }

private:
    // On the heap: the game must start on a small stack (ulimit -s).
    static constexpr std::size_t blockSize = 65536;
    int file;
    std::uint64_t start;
    std::uint64_t limit;
    const std::string& where;
    std::vector<unsigned char> block;
    std::size_t position = 0;
    std::size_t filled = 0;
    std::uint64_t offset = 0;
};

// The top-left corner kept from a picture's indices as they are decoded.
struct Corner {
    Picture& picture;
    const Layout& layout;
    void set(long long x, long long fileRow, unsigned index)
    {
        const long long y = layout.topDown ? fileRow : layout.height - 1 - fileRow;
        if (x < picture.width && y < picture.height)
            picture.pixels[static_cast<std::size_t>(y * picture.width + x)] = static_cast<unsigned char>(index);
    }
};

// RLE8 and RLE4, bottom-up: runs of one index (or of two alternating, in
// RLE4), literal stretches, ends of lines, a jump, the end of the picture.
// A run may cover the row's padding, as ImageMagick writes them (its
// pixels are dropped); nothing may go past the padded end of a row or past
// the last row.
void decodeRle(int file, const Layout& layout, Picture& picture, const std::string& where)
{
    EncodedBytes bytes(file, layout.pixelOffset, layout.encodedSize, where);
    Corner corner{picture, layout};
    const bool fourBits = layout.pixels == Pixels::rle4;
    long long x = 0;
    long long row = 0;
    const auto fault = [&](const std::string& what) {
        return StartupError("cannot read " + where + ": its RLE pixels " + what + " (at byte " +
                            std::to_string(layout.pixelOffset + bytes.consumed()) + ")" + saveItPlain);
    };
    const auto ended = [&] {
        if (bytes.atLimit() && layout.encodedSize == layout.soundEncodedSize)
            return fault("go on for more than " + std::to_string(layout.soundEncodedSize) +
                         " bytes before the picture's last row: more than a " +
                         sizeText(layout.width, layout.height) +
                         " picture needs, with a megabyte to spare for codes that draw nothing");
        return fault("end before the picture's last row");
    };
    unsigned count = 0;
    unsigned value = 0;
    while (row < layout.height) {
        if (!bytes.next(count) || !bytes.next(value))
            throw ended();
        if (count > 0) {
            if (x + count > layout.rowPixels)
                throw fault("run past the end of row " + std::to_string(row));
            for (unsigned i = 0; i < count; i++, x++)
                corner.set(x, row, fourBits ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            row++;
        } else if (value == 1) {  // end of the picture; what is left stays index 0
            return;
        } else if (value == 2) {  // a jump right and up
            unsigned right = 0;
            unsigned up = 0;
            if (!bytes.next(right) || !bytes.next(up))
                throw ended();
            x += right;
            row += up;
            if (x > layout.rowPixels || row > layout.height)
                throw fault("jump past the end of a row or past the last row");
        } else {  // a literal stretch of `value` indices, padded to 2 bytes
            if (x + value > layout.rowPixels)
                throw fault("run past the end of row " + std::to_string(row));
            const unsigned length = fourBits ? (value + 1) / 2 : value;
            unsigned byte = 0;
            for (unsigned i = 0; i < length; i++) {
                if (!bytes.next(byte))
                    throw ended();
                if (!fourBits) {
                    corner.set(x++, row, byte);
                    continue;
                }
                corner.set(x++, row, byte >> 4);
                if (2 * i + 1 < value)
                    corner.set(x++, row, byte & 15);
            }
            if (length % 2 == 1 && !bytes.next(byte))
                throw ended();
        }
    }
}

// A component of `value` under `mask`, widened to 8 bits.
unsigned component(std::uint32_t value, std::uint32_t mask)
{
    const std::uint32_t lowest = mask & (~mask + 1);
    const std::uint32_t top = mask / lowest;
    return static_cast<unsigned>((std::uint64_t((value & mask) / lowest) * 255 + top / 2) / top);
}

// A deeper picture's colours (8 bits a component) made indices and a palette.
void paletteFromColours(const std::vector<std::uint32_t>& colours, Picture& picture)
{
    std::map<std::uint32_t, unsigned char> indices;  // a 6-bit colour, packed, to its entry
    bool fits = true;
    for (const std::uint32_t colour : colours) {
        const std::uint32_t six = (colour >> 2) & 0x3F3F3F;
        if (indices.count(six) == 0) {
            if (indices.size() == 256) {
                fits = false;
                break;
            }
            const auto entry = static_cast<unsigned char>(indices.size());
            indices[six] = entry;
            picture.palette[entry] = RGB{static_cast<unsigned char>(six >> 16), static_cast<unsigned char>(six >> 8 & 63),
                                         static_cast<unsigned char>(six & 63), 0};
        }
    }
    if (fits) {
        for (std::size_t i = 0; i < colours.size(); i++)
            picture.pixels[i] = indices[(colours[i] >> 2) & 0x3F3F3F];
        return;
    }
    // More than 256 colours: each rounded to the nearest of a 6 x 6 x 6 cube.
    std::fill(std::begin(picture.palette), std::end(picture.palette), RGB{0, 0, 0, 0});
    for (int i = 0; i < 216; i++)
        picture.palette[i] = RGB{static_cast<unsigned char>(i / 36 * 63 / 5), static_cast<unsigned char>(i / 6 % 6 * 63 / 5),
                                 static_cast<unsigned char>(i % 6 * 63 / 5), 0};
    const auto level = [](unsigned value) { return (value * 5 + 127) / 255; };
    for (std::size_t i = 0; i < colours.size(); i++) {
        const std::uint32_t c = colours[i];
        picture.pixels[i] = static_cast<unsigned char>(level(c >> 16 & 255) * 36 + level(c >> 8 & 255) * 6 + level(c & 255));
    }
}

void decodePlain(int file, const Layout& layout, Picture& picture, const std::string& where)
{
    const unsigned bits = layout.bits;
    const std::size_t used = (static_cast<std::size_t>(picture.width) * bits + 7) / 8;  // of each row
    const auto rowSize = static_cast<std::size_t>(layout.rowSize);
    std::vector<std::uint32_t> colours;
    if (bits > 8)
        colours.resize(picture.pixels.size());
    // The rows used lie together in the file: where little of each is
    // unused, they are read in one go, else row by row.
    const bool together = rowSize <= 2 * used + 64;
    const long long firstFileRow = layout.topDown ? 0 : layout.height - picture.height;
    std::vector<unsigned char> rows(together ? rowSize * static_cast<std::size_t>(picture.height) : used);
    if (together && !readAt(file, rows.data(), rows.size(),
                            layout.pixelOffset + std::uint64_t(firstFileRow) * layout.rowSize, where))
        throw StartupError("cannot read " + where + ": it was cut short while it was read");
    for (int y = 0; y < picture.height; y++) {
        const long long fileRow = layout.topDown ? y : layout.height - 1 - y;
        const unsigned char* row = rows.data();
        if (together)
            row += static_cast<std::size_t>(fileRow - firstFileRow) * rowSize;
        else if (!readAt(file, rows.data(), used, layout.pixelOffset + std::uint64_t(fileRow) * layout.rowSize, where))
            throw StartupError("cannot read " + where + ": it was cut short while it was read");
        // The game's own pictures: a row copied whole, not pixel by pixel.
        if (bits == 8) {
            std::memcpy(&picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width)], row,
                        static_cast<std::size_t>(picture.width));
            continue;
        }
        for (int x = 0; x < picture.width; x++) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                                   static_cast<std::size_t>(x);
            const auto ux = static_cast<std::size_t>(x);
            switch (bits) {
            case 1:
                picture.pixels[at] = static_cast<unsigned char>(row[ux / 8] >> (7 - ux % 8) & 1);
                break;
            case 4:
                picture.pixels[at] = static_cast<unsigned char>(ux % 2 == 0 ? row[ux / 2] >> 4 : row[ux / 2] & 15);
                break;
            case 8:
                picture.pixels[at] = row[ux];
                break;
            case 24:
                colours[at] = std::uint32_t(row[ux * 3 + 2]) << 16 | std::uint32_t(row[ux * 3 + 1]) << 8 | row[ux * 3];
                break;
            default: {
                const std::uint32_t value = bits == 16 ? readUnsigned16(&row[ux * 2]) : readUnsigned32(&row[ux * 4]);
                colours[at] = component(value, layout.masks[0]) << 16 | component(value, layout.masks[1]) << 8 |
                              component(value, layout.masks[2]);
                break;
            }
            }
        }
    }
    if (bits > 8)
        paletteFromColours(colours, picture);
}

}  // namespace

BITMAP* createFrameBitmap(int width, int height, const char* what)
{
    BITMAP* bitmap = create_bitmap_ex(8, width, height);
    if (bitmap == nullptr)
        throw StartupError(std::string("cannot create ") + what + " as a " + sizeText(width, height) +
                           " bitmap: out of memory");
    return bitmap;
}

std::string checkBmpHeader(const unsigned char* bytes, std::size_t size)
{
    Layout layout;
    return checkBmp(bytes, size, UINT64_MAX / 2, layout);
}

std::string checkBmpFile(const unsigned char* bytes, std::size_t size, std::uint64_t fileSize)
{
    Layout layout;
    return checkBmp(bytes, size, fileSize, layout);
}

Picture readPicture(const char* fileName, int width, int height)
{
    const std::string where = plainOrQuotedText(fileName) + " in " + workingDirectoryText();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const Descriptor file(open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        throw StartupError("cannot read " + where + ": " + std::strerror(errno));
    struct stat status = {};
    if (fstat(file.get(), &status) != 0)
        throw StartupError("cannot read " + where + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        throw StartupError("cannot read " + where + ": it is " + kindOfFile(status.st_mode) +
                           ", not a picture file");
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);

    std::vector<unsigned char> head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, bmpHeadRoom)));
    if (!readAt(file.get(), head.data(), head.size(), 0, where))
        throw StartupError("cannot read " + where + ": it was cut short while it was read");
    Layout layout;
    const std::string fault = checkBmp(head.data(), head.size(), fileSize, layout);
    if (!fault.empty())
        throw StartupError("cannot read " + where + ": " + fault);
    if (layout.width < width || layout.height < height)
        throw StartupError(where + " is " + sizeText(layout.width, layout.height) + "; the game needs at least " +
                           sizeText(width, height));

    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (unsigned i = 0; i < layout.paletteEntries; i++) {
        const unsigned char* entry = &head[layout.paletteOffset + std::size_t(i) * layout.entrySize];
        // Blue, green, red: 8 bits each, kept as the palette's 6.
        picture.palette[i] = RGB{static_cast<unsigned char>(entry[2] >> 2), static_cast<unsigned char>(entry[1] >> 2),
                                 static_cast<unsigned char>(entry[0] >> 2), 0};
    }
    if (layout.pixels == Pixels::rle8 || layout.pixels == Pixels::rle4)
        decodeRle(file.get(), layout, picture, where);
    else
        decodePlain(file.get(), layout, picture, where);
    return picture;
}

std::array<Picture, 8> readBallPictures()
{
    const char* fileNames[8] = {"N0.bmp", "N1.bmp", "N2.bmp", "N3.bmp", "N4.bmp", "N5.bmp", "N6.bmp", "N7.bmp"};
    std::array<Picture, 8> frames;
    for (int i = 0; i < 8; i++)
        frames[static_cast<std::size_t>(i)] = readPicture(fileNames[i], 32, 26);
    return frames;
}

Picture readPaddlePicture()
{
    return readPicture("paddle.bmp", 15, 30);
}

GamePictures readGamePictures()
{
    GamePictures pictures;
    pictures.ball = readBallPictures();
    pictures.paddle = readPaddlePicture();
    pictures.court = readPicture("back256.bmp", courtWidth, courtHeight);
    return pictures;
}

void copyPicture(const Picture& picture, BITMAP* destination)
{
    const int width = std::min(picture.width, destination->w);
    const int height = std::min(picture.height, destination->h);
    for (int y = 0; y < height; y++) {
        const unsigned char* row = &picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width)];
        if (is_memory_bitmap(destination) && bitmap_color_depth(destination) == 8) {
            std::memcpy(destination->line[y], row, static_cast<std::size_t>(width));
            continue;
        }
        for (int x = 0; x < width; x++)
            putpixel(destination, x, y, row[x]);
    }
}

void copyPicture(const char* fileName, BITMAP* destination, RGB* palette)
{
    const Picture picture = readPicture(fileName, destination->w, destination->h);
    copyPicture(picture, destination);
    std::memcpy(palette, picture.palette.data(), sizeof(PALETTE));
}

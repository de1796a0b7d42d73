#include "pictures.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// Little-endian fields of the file, read byte by byte whatever the machine.
unsigned readUnsigned16(const unsigned char* bytes)
{
    return unsigned(bytes[0]) | unsigned(bytes[1]) << 8;
}

unsigned long readUnsigned32(const unsigned char* bytes)
{
    return readUnsigned16(bytes) | static_cast<unsigned long>(readUnsigned16(bytes + 2)) << 16;
}

long readSigned32(const unsigned char* bytes)
{
    const unsigned long value = readUnsigned32(bytes);
    return value < 0x80000000UL ? static_cast<long>(value) : static_cast<long>(value) - 0x100000000L;
}

std::string workingDirectory()
{
    char path[4096];
    return getcwd(path, sizeof path) != nullptr ? path : "the working directory";
}

std::string sizeText(long width, long height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The header of `fileName` as checkBmpHeader judges it, or why it could not be read.
std::string checkBmpFile(const char* fileName)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName, "rb"));
    if (!file)
        return std::strerror(errno);
    unsigned char header[34];
    const std::size_t size = std::fread(header, 1, sizeof header, file.get());
    if (std::ferror(file.get()))
        return std::strerror(errno);
    return checkBmpHeader(header, size);
}

}  // namespace

BITMAP* createVideoBitmap(int width, int height, const char* what)
{
    BITMAP* bitmap = create_video_bitmap(width, height);
    if (bitmap == nullptr)
        throw StartupError(std::string("cannot create ") + what + " as a " + sizeText(width, height) +
                           " video bitmap: the screen has no room left for it");
    return bitmap;
}

std::string checkBmpHeader(const unsigned char* bytes, std::size_t size)
{
    // File header: "BM", file size, two reserved words, offset of the pixels.
    // Then the info header, starting with its own size: 12 bytes in the old
    // OS/2 form (16-bit sizes), 40 or more in the Windows form (32-bit sizes).
    if (size < 2 || bytes[0] != 'B' || bytes[1] != 'M')
        return "it is not a BMP picture";
    if (size < 26)
        return "it is too short to be a BMP picture";
    const unsigned long infoSize = readUnsigned32(bytes + 14);
    long width = 0;
    long height = 0;
    if (infoSize == 12) {
        width = readUnsigned16(bytes + 18);
        height = readUnsigned16(bytes + 20);
    } else if (infoSize >= 40) {
        if (size < 34)
            return "it is too short to be a BMP picture";
        width = readSigned32(bytes + 18);
        height = readSigned32(bytes + 22);
        const unsigned long compression = readUnsigned32(bytes + 30);
        if (compression == 1 || compression == 2)
            return "its pixels are RLE-compressed, which the game does not read; save it uncompressed";
    } else {
        return "its header is of an unknown kind (" + std::to_string(infoSize) + " bytes)";
    }
    if (width < 1 || height < 1 || width > 8192 || height > 8192)
        return "it claims a size of " + sizeText(width, height) +
               "; the game reads pictures of 1 to 8192 pixels a side";
    return "";
}

void copyPicture(const char* fileName, BITMAP* destination, RGB* palette)
{
    const std::string where = std::string(fileName) + " in " + workingDirectory();
    const std::string fault = checkBmpFile(fileName);
    if (!fault.empty())
        throw StartupError("cannot read " + where + ": " + fault);

    BITMAP* picture = load_bmp(fileName, palette);
    if (picture == nullptr)
        throw StartupError("cannot read " + where + ": the library cannot decode it as a BMP picture");
    if (picture->w < destination->w || picture->h < destination->h) {
        const std::string found = sizeText(picture->w, picture->h);
        destroy_bitmap(picture);
        throw StartupError(where + " is " + found + "; the game needs at least " +
                           sizeText(destination->w, destination->h));
    }
    blit(picture, destination, 0, 0, 0, 0, destination->w, destination->h);
    destroy_bitmap(picture);
}

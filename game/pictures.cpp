#include "pictures.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

// What a file that is not a regular file is, for the message that refuses it.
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
    return "a special file";
}

// The library's reader reads through a PACKFILE; these hand it the stdio
// stream of the descriptor the game opened and checked.
int streamClose(void* stream)
{
    return std::fclose(static_cast<std::FILE*>(stream));
}
int streamGetc(void* stream)
{
    // The reader takes most pictures a byte at a time, and only the game's
    // one thread reads the stream: the unlocked getc halves the court's
    // reading time.
    return getc_unlocked(static_cast<std::FILE*>(stream));
}
int streamUngetc(int c, void* stream)
{
    return std::ungetc(c, static_cast<std::FILE*>(stream));
}
long streamRead(void* bytes, long count, void* stream)
{
    return static_cast<long>(std::fread(bytes, 1, static_cast<std::size_t>(count), static_cast<std::FILE*>(stream)));
}
int streamPutc(int, void*)
{
    return EOF;  // read only
}
long streamWrite(const void*, long, void*)
{
    return 0;  // read only
}
int streamSeek(void* stream, int offset)
{
    return std::fseek(static_cast<std::FILE*>(stream), offset, SEEK_CUR);
}
int streamEof(void* stream)
{
    return std::feof(static_cast<std::FILE*>(stream));
}
int streamError(void* stream)
{
    return std::ferror(static_cast<std::FILE*>(stream));
}
const PACKFILE_VTABLE streamPackfile = {streamClose, streamGetc, streamUngetc, streamRead, streamPutc,
                                        streamWrite, streamSeek, streamEof,    streamError};

// A descriptor closed when it goes out of scope, unless handed on.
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
    int release()
    {
        const int released = number;
        number = -1;
        return released;
    }

private:
    int number;
};

// Opens `fileName` for the reader: never waiting, a regular file only, and
// checked whole against its header. Returns the open descriptor at offset 0;
// throws StartupError(`where`: why) otherwise.
int openCheckedPicture(const char* fileName, const std::string& where)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    Descriptor file(open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        throw StartupError("cannot read " + where + ": " + std::strerror(errno));
    struct stat status = {};
    if (fstat(file.get(), &status) != 0)
        throw StartupError("cannot read " + where + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        throw StartupError("cannot read " + where + ": it is " + kindOfFile(status.st_mode) +
                           ", not a picture file");

    unsigned char header[34];
    std::size_t size = 0;
    while (size < sizeof header) {
        const ssize_t got = read(file.get(), header + size, sizeof header - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw StartupError("cannot read " + where + ": " + std::strerror(errno));
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    const std::string fault = checkBmpFile(header, size, static_cast<std::uint64_t>(status.st_size));
    if (!fault.empty())
        throw StartupError("cannot read " + where + ": " + fault);
    if (lseek(file.get(), 0, SEEK_SET) != 0)
        throw StartupError("cannot read " + where + ": " + std::strerror(errno));
    return file.release();
}

// The library's reader over the descriptor; nullptr when it cannot decode it.
// The descriptor is closed either way.
BITMAP* readPicture(int descriptor, RGB* palette)
{
    std::FILE* stream = fdopen(descriptor, "rb");
    if (stream == nullptr) {
        close(descriptor);
        return nullptr;
    }
    PACKFILE* packfile = pack_fopen_vtable(&streamPackfile, stream);
    if (packfile == nullptr) {
        std::fclose(stream);
        return nullptr;
    }
    BITMAP* picture = load_bmp_pf(packfile, palette);
    pack_fclose(packfile);
    return picture;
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
    unsigned bitsPerPixel = 0;
    if (infoSize == 12) {
        width = readUnsigned16(bytes + 18);
        height = readUnsigned16(bytes + 20);
        bitsPerPixel = readUnsigned16(bytes + 24);
    } else if (infoSize >= 40) {
        if (size < 34)
            return "it is too short to be a BMP picture";
        width = readSigned32(bytes + 18);
        height = readSigned32(bytes + 22);
        bitsPerPixel = readUnsigned16(bytes + 28);
        const unsigned long compression = readUnsigned32(bytes + 30);
        if (compression == 1 || compression == 2)
            return "its pixels are RLE-compressed, which the game does not read; save it uncompressed";
    } else {
        return "its header is of an unknown kind (" + std::to_string(infoSize) + " bytes)";
    }
    if (width < 1 || height < 1 || width > 8192 || height > 8192)
        return "it claims a size of " + sizeText(width, height) +
               "; the game reads pictures of 1 to 8192 pixels a side";
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32:
        return "";
    default:
        return "its pixels are of " + std::to_string(bitsPerPixel) +
               " bits each, which the game does not read; it reads 1, 4, 8, 16, 24 or 32";
    }
}

std::string checkBmpFile(const unsigned char* bytes, std::size_t size, std::uint64_t fileSize)
{
    const std::string headerFault = checkBmpHeader(bytes, size);
    if (!headerFault.empty())
        return headerFault;
    // checkBmpHeader has vouched for these fields: widths and heights of 1 to
    // 8192 and at most 32 bits a pixel, so none of this overflows.
    const std::uint64_t infoSize = readUnsigned32(bytes + 14);
    const bool os2 = infoSize == 12;
    const std::uint64_t width = os2 ? readUnsigned16(bytes + 18) : readUnsigned32(bytes + 18);
    const std::uint64_t height = os2 ? readUnsigned16(bytes + 20) : readUnsigned32(bytes + 22);
    const std::uint64_t bitsPerPixel = readUnsigned16(bytes + (os2 ? 24 : 28));
    const std::uint64_t pixelOffset = readUnsigned32(bytes + 10);
    const std::uint64_t headersEnd = 14 + infoSize;
    if (headersEnd > fileSize)
        return "it is cut short: " + std::to_string(fileSize) + " bytes where its header needs " +
               std::to_string(headersEnd);
    if (pixelOffset > fileSize)
        return "its header puts its pixels at byte " + std::to_string(pixelOffset) + ", past the end of its " +
               std::to_string(fileSize) + " bytes";
    if (pixelOffset < headersEnd)
        return "its header puts its pixels at byte " + std::to_string(pixelOffset) + ", inside its " +
               std::to_string(headersEnd) + " bytes of headers";
    // Each row of pixels is padded to a whole number of 4-byte words.
    const std::uint64_t rowSize = (width * bitsPerPixel + 31) / 32 * 4;
    const std::uint64_t needed = pixelOffset + height * rowSize;
    if (fileSize < needed)
        return "it is cut short: " + std::to_string(fileSize) + " bytes where its header needs " +
               std::to_string(needed);
    return "";
}

void copyPicture(const char* fileName, BITMAP* destination, RGB* palette)
{
    const std::string where = std::string(fileName) + " in " + workingDirectory();
    BITMAP* picture = readPicture(openCheckedPicture(fileName, where), palette);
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

// The two containers' framing, read with pread from the unnamed file: just enough of ISO BMFF
// (MP4) and of GIF89a to tell a whole file from a cut or unfinished one.
#include "render/outputs/movie_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

constexpr std::uint64_t largestIndex = 64u << 20;  // bytes of an MP4 index read into memory
constexpr std::size_t gifChunk = 65536;

static bool readAt(int fd, std::uint64_t offset, void* into, std::size_t count) {
    char* bytes = static_cast<char*>(into);
    while (count > 0) {
        const ssize_t n = pread(fd, bytes, count, static_cast<off_t>(offset));
        if (n <= 0) return false;
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

static std::uint64_t bigEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// ---- MP4 ------------------------------------------------------------------------------------

// One MP4 box (an atom); in a namespace of its own, as the picture's Box is another type.
namespace {
struct Mp4Box {
    char type[5] = {};
    std::uint64_t start = 0;  // of its contents, after the header
    std::uint64_t end = 0;
};
}  // namespace

// The box at offset whose header and size lie within [offset, limit); false if there is none.
static bool boxAt(const unsigned char* bytes, std::uint64_t offset, std::uint64_t limit,
                  Mp4Box& box) {
    if (limit - offset < 8) return false;
    std::uint64_t size = bigEndian(bytes + offset, 4);
    std::uint64_t header = 8;
    if (size == 1) {  // a 64-bit size follows the type
        if (limit - offset < 16) return false;
        size = bigEndian(bytes + offset + 8, 8);
        header = 16;
    }
    if (size < header || size > limit - offset) return false;
    std::memcpy(box.type, bytes + offset + 4, 4);
    box.start = offset + header;
    box.end = offset + size;
    return true;
}

// The first child of that type among the boxes filling [start, end).
static bool child(const std::vector<unsigned char>& index, const Mp4Box& parent, const char* type,
                  Mp4Box& found) {
    for (std::uint64_t at = parent.start; at < parent.end; at = found.end) {
        if (!boxAt(index.data(), at, parent.end, found)) return false;
        if (std::strcmp(found.type, type) == 0) return true;
    }
    return false;
}

static bool path(const std::vector<unsigned char>& index, Mp4Box box,
                 std::initializer_list<const char*> types, Mp4Box& found) {
    for (const char* type : types) {
        if (!child(index, box, type, found)) return false;
        box = found;
    }
    return true;
}

// The video track's sample count and size, from its sample table.
static std::string checkVideoTrack(const std::vector<unsigned char>& index, const Mp4Box& moov,
                                   int width, int height, int frames) {
    Mp4Box stsd;
    Mp4Box stsz;
    if (!path(index, moov, {"trak", "mdia", "minf", "stbl", "stsd"}, stsd) ||
        !path(index, moov, {"trak", "mdia", "minf", "stbl", "stsz"}, stsz)) {
        return "its index has no video track";
    }
    // stsd: version and flags, entry count, then the first sample entry, whose fixed fields put
    // the width and height 24 bytes after its header.
    if (stsd.end - stsd.start < 8 + 8 + 28 || stsz.end - stsz.start < 12) {
        return "its video track is cut short";
    }
    const unsigned char* entry = index.data() + stsd.start + 8;
    const int storedWidth = static_cast<int>(bigEndian(entry + 32, 2));
    const int storedHeight = static_cast<int>(bigEndian(entry + 34, 2));
    const std::uint64_t samples = bigEndian(index.data() + stsz.start + 8, 4);
    if (storedWidth != width || storedHeight != height) {
        return "its frames are " + std::to_string(storedWidth) + "x" + std::to_string(storedHeight);
    }
    if (samples != static_cast<std::uint64_t>(frames)) {
        return "it holds " + std::to_string(samples) + " of " + std::to_string(frames) + " frames";
    }
    return "";
}

static std::string checkMp4(int fd, std::uint64_t fileSize, int width, int height, int frames) {
    bool sawData = false;
    std::vector<unsigned char> index;
    Mp4Box moov;
    for (std::uint64_t at = 0, size = 0; at < fileSize; at += size) {
        unsigned char header[16];
        const std::size_t headerBytes = fileSize - at < 16 ? fileSize - at : 16;
        if (!readAt(fd, at, header, headerBytes)) return "it cannot be read back";
        std::uint64_t headerSize = 8;
        size = headerBytes >= 8 ? bigEndian(header, 4) : 0;
        if (size == 1 && headerBytes == 16) {  // a 64-bit size follows the type
            size = bigEndian(header + 8, 8);
            headerSize = 16;
        }
        if (headerBytes < 8 || size < headerSize || size > fileSize - at) {
            return "it ends inside a box";
        }
        char type[5] = {};
        std::memcpy(type, header + 4, 4);
        if (at == 0 && std::strcmp(type, "ftyp") != 0) return "it does not begin as an MP4 file";
        if (std::strcmp(type, "mdat") == 0) sawData = true;
        if (std::strcmp(type, "moov") == 0) {
            if (size > largestIndex) return "its index is too large";
            index.resize(size);
            if (!readAt(fd, at, index.data(), size)) return "it cannot be read back";
            moov.start = headerSize;
            moov.end = size;
        }
    }
    if (fileSize == 0) return "it is empty";
    if (index.empty()) return "it has no index (moov)";
    if (!sawData) return "it has no frame data (mdat)";
    return checkVideoTrack(index, moov, width, height, frames);
}

// ---- GIF ------------------------------------------------------------------------------------

// Reads the file front to back, a chunk at a time.
struct GifReader {
    int fd;
    std::uint64_t size;
    std::uint64_t at;
    bool ok = true;
    std::vector<unsigned char> chunk = std::vector<unsigned char>(gifChunk);
    std::uint64_t chunkStart = 0;
    std::size_t chunkBytes = 0;

    int byte() {
        if (at >= size) {
            ok = false;
            return 0;
        }
        if (at < chunkStart || at >= chunkStart + chunkBytes) {
            chunkStart = at;
            chunkBytes = size - at < gifChunk ? size - at : gifChunk;
            if (!readAt(fd, at, chunk.data(), chunkBytes)) {
                ok = false;
                return 0;
            }
        }
        return chunk[at++ - chunkStart];
    }
    void skip(std::uint64_t count) {
        if (count > size - at) ok = false;
        at = ok ? at + count : size;
    }
    // Data sub-blocks up to their empty terminator.
    void skipSubBlocks() {
        for (int length = byte(); ok && length != 0; length = byte()) skip(length);
    }
};

static std::string checkGif(int fd, std::uint64_t fileSize, int width, int height, int frames) {
    unsigned char screen[13];
    if (fileSize < sizeof screen || !readAt(fd, 0, screen, sizeof screen) ||
        (std::memcmp(screen, "GIF89a", 6) != 0 && std::memcmp(screen, "GIF87a", 6) != 0)) {
        return "it does not begin as a GIF file";
    }
    const int storedWidth = screen[6] | screen[7] << 8;
    const int storedHeight = screen[8] | screen[9] << 8;
    if (storedWidth != width || storedHeight != height) {
        return "its frames are " + std::to_string(storedWidth) + "x" + std::to_string(storedHeight);
    }
    GifReader in{fd, fileSize, sizeof screen};
    if (screen[10] & 0x80) in.skip(3u << ((screen[10] & 7) + 1));  // the global colour table
    int images = 0;
    for (;;) {
        const int introducer = in.byte();
        if (!in.ok) return "it ends before its trailer";
        if (introducer == 0x3b) break;
        if (introducer == 0x21) {  // an extension: its label, then sub-blocks
            in.byte();
            in.skipSubBlocks();
        } else if (introducer == 0x2c) {  // an image: descriptor, colour table, LZW data
            unsigned char descriptor[9];
            for (unsigned char& b : descriptor) b = static_cast<unsigned char>(in.byte());
            if (descriptor[8] & 0x80) in.skip(3u << ((descriptor[8] & 7) + 1));
            in.byte();  // the LZW code size
            in.skipSubBlocks();
            ++images;
        } else {
            return "it holds a block of unknown kind";
        }
        if (!in.ok) return "it ends before its trailer";
    }
    if (in.at != fileSize) return "bytes follow its trailer";
    if (images != frames) {
        return "it holds " + std::to_string(images) + " of " + std::to_string(frames) + " frames";
    }
    return "";
}

std::string checkMovie(int fd, OutputKind kind, int width, int height, int frames) {
    struct stat info;
    if (fstat(fd, &info) != 0) return "it cannot be read back";
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    if (kind == OutputKind::mp4) return checkMp4(fd, size, width, height, frames);
    return checkGif(fd, size, width, height, frames);
}

/*
 * Builds small image, video, document and sound files in code and reads pictures back for checks.
 * The picture makers fill an RgbaImage, encode it in memory and then write the bytes, while
 * add_exif edits a file that must already exist. The SVG, PNG and JPEG samples with odd sizes or
 * data come back as strings, so the caller decides where they go. A failed encode, decode or
 * ffmpeg run passes through must and surfaces as a runtime_error.
 */
#include "support/media_files.h"

#include <cctype>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include <exiv2/exiv2.hpp>
#include <fmt/format.h>
#include <vips/vips.h>

#include "lib/tool_run.h"
#include "image/image_codec.h"
#include "image/text_draw.h"
#include "support/temp_dir.h"

namespace tk::testing {

namespace fs = std::filesystem;

namespace {

// Red grows from left to right and green from top to bottom; blue is the seed plus x ^ y, wrapping
// at 256. With w = 3 the red values are 0, 127 and 255. The std::max keeps a picture one pixel
// wide or high from dividing by zero.
RgbaImage gradient(int w, int h, uint8_t seed) {
    RgbaImage img{uint32_t(w), uint32_t(h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.put(uint32_t(x), uint32_t(y), uint8_t(x * 255 / std::max(1, w - 1)),
                    uint8_t(y * 255 / std::max(1, h - 1)), uint8_t(seed + (x ^ y)), 255);
    return img;
}

void must(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

// Writes as many rationals as it is given, so a short list makes a short tag. ExifData::add
// appends without looking for an existing key.
void put_rationals(Exiv2::ExifData& ed, const char* key, const std::vector<std::pair<uint32_t, uint32_t>>& parts) {
    Exiv2::URationalValue v;
    for (const auto& p : parts) v.value_.push_back(p);
    ed.add(Exiv2::ExifKey(key), &v);
}

}  // namespace

void make_jpeg(const fs::path& file, int width, int height, uint8_t seed) {
    auto bytes = jpeg_encode(gradient(width, height, seed), 85);
    must(bool(bytes), "jpeg");
    write_file(file, *bytes);
}

void make_picture(const fs::path& file, int width, int height, uint8_t seed) {
    std::string suffix = file.extension().string();
    // The cast matters because std::tolower is undefined for negative char values.
    for (auto& c : suffix) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Just the suffix handed to the encoder is folded: PHOTO.JPEG is encoded as .jpg but keeps its
    // name on disk.
    if (suffix == ".jpeg") suffix = ".jpg";
    if (suffix == ".tiff") suffix = ".tif";
    auto bytes = image_encode(gradient(width, height, seed), suffix);
    must(bool(bytes), "picture " + suffix);
    write_file(file, *bytes);
}

std::string svg_declaring(int width, int height) {
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}"><rect width="9" height="9"/></svg>)",
                       width, height);
}

namespace {

uint32_t crc32_of(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, which applies
        // the polynomial without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put_be32(std::string& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// The length counts the data alone, while the checksum covers type and data. An empty IEND thus
// has length 0 and a checksum over its four letters.
void png_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_be32(out, uint32_t(data.size()));
    std::string body(type);
    body.append(data);
    out += body;
    put_be32(out, crc32_of(body));
}

}  // namespace

std::string png_claiming(uint32_t width, uint32_t height) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no filter choice, no interlace
    png_chunk(out, "IHDR", ihdr);
    // A stored (uncompressed) deflate block holding one filter byte and one
    // black pixel: far short of any row.
    png_chunk(out, "IDAT", std::string("\x78\x01\x01\x04\x00\xfb\xff\x00\x00\x00\x00\x00\x04\x00\x01", 15));
    png_chunk(out, "IEND", "");
    return out;
}

std::string jpeg_head_then_noise(size_t noise_bytes) {
    std::string out("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    uint32_t state = 12345;
    for (size_t i = 0; i < noise_bytes; ++i) {
        // A fixed start value makes the noise the same on each run. The top byte is taken because
        // the low bits of such a generator repeat quickly.
        state = state * 1103515245u + 12345u;
        out.push_back(char(state >> 24));
    }
    return out;
}

void add_exif(const fs::path& file, const ExifSpec& exif) {
    auto image = Exiv2::ImageFactory::open(file.string());
    // Existing metadata is read first so that writing it back keeps the fields not named in the
    // spec. An empty member leaves its tag as it was.
    image->readMetadata();
    Exiv2::ExifData& ed = image->exifData();
    if (!exif.artist.empty()) ed["Exif.Image.Artist"] = exif.artist;
    if (!exif.copyright.empty()) ed["Exif.Image.Copyright"] = exif.copyright;
    if (!exif.date_original.empty()) ed["Exif.Photo.DateTimeOriginal"] = exif.date_original;
    if (!exif.latitude.empty()) put_rationals(ed, "Exif.GPSInfo.GPSLatitude", exif.latitude);
    if (!exif.latitude_ref.empty()) ed["Exif.GPSInfo.GPSLatitudeRef"] = exif.latitude_ref;
    if (!exif.longitude.empty()) put_rationals(ed, "Exif.GPSInfo.GPSLongitude", exif.longitude);
    if (!exif.longitude_ref.empty()) ed["Exif.GPSInfo.GPSLongitudeRef"] = exif.longitude_ref;
    image->setExifData(ed);
    image->writeMetadata();
}

void make_png_rgba(const fs::path& file, int width, int height) {
    RgbaImage img{uint32_t(width), uint32_t(height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Integer division gives the odd column to the blue half: at width 5, columns 0 and 1
            // are transparent and 2 to 4 blue.
            if (x < width / 2)
                img.put(uint32_t(x), uint32_t(y), 255, 0, 0, 0);
            else
                img.put(uint32_t(x), uint32_t(y), 0, 0, 255, 255);
        }
    auto bytes = png_encode(img);
    must(bool(bytes), "png");
    write_file(file, *bytes);
}

void make_webp(const fs::path& file, int width, int height) {
    auto bytes = image_encode(gradient(width, height, 7), ".webp");
    must(bool(bytes), "webp");
    write_file(file, *bytes);
}

void make_video(const fs::path& file) {
    // The file: prefix stops ffmpeg from taking a colon in the path for a protocol. The clip has
    // 10 frames.
    auto rc = tool_run("/usr/bin/ffmpeg", {"-nostdin", "-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=10",
                                           "-pix_fmt", "yuv420p", "-y", "file:" + file.string()});
    must(rc && *rc == 0, "ffmpeg testsrc");
}

void make_pdf(const fs::path& file) {
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
    };
    std::string stream = "0 0 0 rg 20 20 60 60 re f";
    objs.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objs.size(); ++i) {
        // The xref table needs the exact byte offset of each object. Object 1 follows the 9-byte
        // header line, so its offset is 9. Objects are numbered by position, which the references
        // in their texts rely on.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // An xref entry must be exactly 20 bytes, hence the padding and the space before the
        // newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    write_file(file, pdf);
}

void make_wav(const fs::path& file) {
    const uint32_t rate = 8000;
    std::string data;
    for (uint32_t i = 0; i < rate; ++i) {
        auto s = int16_t(8000 * std::sin(2 * std::numbers::pi * 1000.0 * i / rate));
        data.push_back(char(s & 0xff));
        data.push_back(char((s >> 8) & 0xff));
    }
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [](std::string& s, uint16_t v) {
        s.push_back(char(v & 0xff));
        s.push_back(char(v >> 8));
    };
    std::string w = "RIFF";
    // The RIFF size leaves out the first 8 bytes of the file: 16000 data bytes give 16036 in a
    // file of 16044.
    u32(w, uint32_t(36 + data.size()));
    w += "WAVEfmt ";
    u32(w, 16);
    u16(w, 1);
    u16(w, 1);
    u32(w, rate);
    u32(w, rate * 2);
    u16(w, 2);
    u16(w, 16);
    w += "data";
    u32(w, uint32_t(data.size()));
    w += data;
    write_file(file, w);
}

std::pair<int, int> picture_size(const fs::path& file) {
    auto bytes = read_file(file);
    auto img = image_decode(bytes);
    must(bool(img), "decode " + file.string());
    return {int(img->width), int(img->height)};
}

std::vector<int> picture_pixel(const fs::path& file, int x, int y) {
    auto img = image_decode(read_file(file));
    must(bool(img), "decode " + file.string());
    // The coordinates are not checked here, so they must lie inside the picture.
    const uint8_t* p = img->at(uint32_t(x), uint32_t(y));
    return {p[0], p[1], p[2]};
}

}  // namespace tk::testing

#include "support/media_files.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include <exiv2/exiv2.hpp>
#include <vips/vips.h>

#include "lib/tool_run.h"
#include "media/image_codec.h"
#include "media/text_draw.h"
#include "support/temp_dir.h"

namespace tk::testing {

namespace fs = std::filesystem;

namespace {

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

void add_exif(const fs::path& file, const ExifSpec& exif) {
    auto image = Exiv2::ImageFactory::open(file.string());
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
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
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
    const uint8_t* p = img->at(uint32_t(x), uint32_t(y));
    return {p[0], p[1], p[2]};
}

}  // namespace tk::testing

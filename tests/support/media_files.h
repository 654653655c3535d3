// Real media files for tests, made on the spot: pictures through libvips,
// EXIF through the exiv2 library, a short clip through ffmpeg's test
// source, a one-page PDF and a WAV tone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tk::testing {

struct ExifSpec {
    std::string artist;
    std::string copyright;
    std::string date_original;  // raw EXIF text, e.g. "2019:07:04 08:15:00"
    // Degrees, minutes, seconds as (numerator, denominator); may hold fewer than 3.
    std::vector<std::pair<uint32_t, uint32_t>> latitude;
    std::string latitude_ref;  // empty: no reference tag
    std::vector<std::pair<uint32_t, uint32_t>> longitude;
    std::string longitude_ref;
};

// A JPEG of a colour gradient.
void make_jpeg(const std::filesystem::path& file, int width, int height, uint8_t seed = 0);
// The same gradient in the format its suffix names: .jpg, .png, .webp,
// .gif or .tif (the suffix is read in lower case).
void make_picture(const std::filesystem::path& file, int width, int height, uint8_t seed = 0);

// Hostile pictures, as users receive them. An SVG of a hundred bytes that
// declares its size in pixels:
std::string svg_declaring(int width, int height);
// A PNG whose header claims a size and whose one row of data is all there
// is (a real signature, header and end, every chunk with its checksum):
std::string png_claiming(uint32_t width, uint32_t height);
// A JPEG start and application header followed by random bytes:
std::string jpeg_head_then_noise(size_t noise_bytes);
// Adds EXIF fields to an existing JPEG, PNG or WebP.
void add_exif(const std::filesystem::path& file, const ExifSpec& exif);
// A PNG with alpha whose left half is fully transparent red (255, 0, 0, 0)
// and right half opaque blue.
void make_png_rgba(const std::filesystem::path& file, int width, int height);
void make_webp(const std::filesystem::path& file, int width, int height);
// One second of ffmpeg's test pattern.
void make_video(const std::filesystem::path& file);
// A one-page PDF with a black square.
void make_pdf(const std::filesystem::path& file);
// A second of a 1 kHz tone, 16-bit mono at 8 kHz.
void make_wav(const std::filesystem::path& file);

// Width and height of a picture file, read by libvips.
std::pair<int, int> picture_size(const std::filesystem::path& file);
// The (R, G, B) of one pixel of a picture file.
std::vector<int> picture_pixel(const std::filesystem::path& file, int x, int y);

}  // namespace tk::testing

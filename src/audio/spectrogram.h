// Spectrograms of recordings: the small unlabelled one is an audio item's
// preview, the large labelled one is shown in the viewer and copied into
// exported sites. The displayed frequency range and the colour scale come
// from the recording's own statistics, so quiet and loud recordings alike
// show their calls.
#pragma once

#include <filesystem>

#include "audio/wav_read.h"
#include "lib/error.h"
#include "image/text_draw.h"

namespace tk {

inline constexpr uint32_t kSpectrogramWidth = 1400;
inline constexpr uint32_t kSpectrogramHeight = 380;
inline constexpr uint32_t kSpectrogramThumbWidth = 480;
inline constexpr uint32_t kSpectrogramThumbHeight = 300;

// Where the plot sits inside a picture drawn with axes, in pixels: the
// frequency labels take the left margin, the time labels the bottom one.
// The interface and the published pages place the play position and map a
// click to a time by the left and right ones (their copies are tested
// against these).
inline constexpr uint32_t kSpectrogramMarginLeft = 52;
inline constexpr uint32_t kSpectrogramMarginRight = 12;
inline constexpr uint32_t kSpectrogramMarginTop = 10;
inline constexpr uint32_t kSpectrogramMarginBottom = 30;

// White-to-dark-green picture, one FFT frame per plot column. With `axes`,
// width must exceed 64 and height 40. Silence and empty audio never fail.
RgbaImage spectrogram_render(const AudioSamples& audio, uint32_t width, uint32_t height, bool axes);

// Loads the audio, draws the large labelled spectrogram and writes it as a
// JPEG file; the output's folder must exist.
Status spectrogram_write(const std::filesystem::path& audio_path, const std::filesystem::path& output);

// An encoder failure, as the user reads it.
Error spectrogram_save_error();

}  // namespace tk

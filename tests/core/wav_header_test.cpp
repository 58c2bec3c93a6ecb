// The length of a converted WAV read from its header, as ffprobe reports it.
#include <doctest/doctest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "scribe/scribe_core.hpp"

namespace {

std::string le(uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return out;
}

std::string chunk(const std::string& id, const std::string& body) {
  return id + le(body.size(), 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

// fmt: format tag, channels, rate, byte rate, block size, bits.
std::string fmt(uint16_t tag, uint16_t channels, uint32_t rate) {
  return chunk("fmt ", le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * channels * 2, 4) + le(channels * 2, 2) +
                           le(16, 2));
}

// A header as ffmpeg writes it: RIFF, WAVE, the chunks, then the data chunk's
// id and size (its samples follow in the file).
std::string header(const std::string& chunks, uint32_t data_size) {
  return "RIFF" + le(36 + data_size, 4) + "WAVE" + chunks + "data" + le(data_size, 4);
}

}  // namespace

TEST_CASE("pcm_wav_duration: samples over the rate, six decimals, as ffprobe prints them") {
  using scribe::media::pcm_wav_duration;
  struct Case {
    const char* what;
    std::string chunks;  // before the data chunk
    uint32_t data;       // the data chunk's size
    uint64_t file;       // the file's size beyond the header: the data's size, or less
    std::optional<double> seconds;
  };
  const std::string list = chunk("LIST", std::string("INFOISFT") + le(14, 4) + "Lavf59.27.100" + '\0');
  const Case cases[] = {
      {"one second, mono", fmt(1, 1, 16000), 32000, 32000, 1.0},
      {"after an odd-sized chunk, padded", chunk("junk", "abc") + fmt(1, 1, 16000) + list, 32002, 32002, 1.000063},
      {"one sample (six decimals)", fmt(1, 1, 16000), 2, 2, 0.000063},
      {"three samples", fmt(1, 1, 16000), 6, 6, 0.000188},
      {"stereo at 48 kHz", fmt(1, 2, 48000), 4 * 48000 * 3, 4 * 48000 * 3, 3.0},
      {"extensible form", fmt(0xFFFE, 1, 16000), 32000, 32000, 1.0},
      {"floating-point samples", fmt(3, 1, 16000), 32000, 32000, std::nullopt},
      {"data beyond the file", fmt(1, 1, 16000), 32000, 31999, std::nullopt},
      {"no format chunk", list, 32000, 32000, std::nullopt},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    const std::string head = header(c.chunks, c.data);
    CHECK(pcm_wav_duration(head, head.size() + c.file) == c.seconds);
  }
  CHECK(pcm_wav_duration("RIFX" + header(fmt(1, 1, 16000), 32000).substr(4), 1 << 20) == std::nullopt);
}

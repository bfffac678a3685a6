/*
 * Tests PNG writing and reading, and the refusal of files that are not PNGs, are cut short or are
 * too large. To get a picture of great size without storing its pixels, the file builds PNGs by
 * hand: BitWriter packs a deflate stream, Chunk frames it with length and checksum, and BlackPng
 * joins the parts. The first test decodes a small picture made this way, which shows that the
 * builder is sound before the second test relies on it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/assets/ImageIO.h"

namespace fs = std::filesystem;

namespace {
// Least significant bit first, as deflate packs its stream.
class BitWriter {
 public:
  // Value bits leave from the low end: Put(1, 2) writes a 1 and then a 0.
  void Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) PutBit((value >> i) & 1);
  }
  // Huffman codes go most significant bit first.
  void PutCode(uint32_t code, int bits) {
    for (int i = bits - 1; i >= 0; --i) PutBit((code >> i) & 1);
  }
  std::vector<uint8_t> bytes;

 private:
  // used_ is the number of bits taken in the last byte. At 0 a new byte is opened, and after the
  // eighth bit it returns to 0. Bits not yet written are zero, so an unfinished last byte is
  // already padded.
  void PutBit(uint32_t bit) {
    if (used_ == 0) bytes.push_back(0);
    bytes.back() |= static_cast<uint8_t>(bit << used_);
    used_ = (used_ + 1) % 8;
  }
  int used_ = 0;
};

// Highest byte first, the order PNG uses for its numbers and zlib for its checksum: 300 becomes 00
// 00 01 2c.
void Append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial is
    // applied only when a 1 is shifted out.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  return ~c;
}

// The length counts the data alone, while the checksum covers the type and the data. The type must
// have at least four characters.
void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  Append32(png, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  Append32(png, Crc32(typed.data(), typed.size()));
}

// A black one-bit grey PNG of any size in a few kilobytes: its rows are zeros, which deflate
// writes as long back-references.
std::vector<uint8_t> BlackPng(uint32_t width, uint32_t height) {
  // Each row is one filter byte plus its pixels rounded up to whole bytes. For 300 by 5 that is 1
  // + 38 = 39 bytes a row and 195 in all.
  const uint64_t raw = static_cast<uint64_t>(height) * (1 + (width + 7) / 8);
  BitWriter z;
  z.Put(0x78, 8);
  z.Put(0x01, 8);
  z.Put(1, 1);         // the last block
  z.Put(1, 2);         // fixed codes
  z.PutCode(0x30, 8);  // literal 0
  // One zero is already out as a literal, since a back-reference at distance 1 needs a byte to
  // copy. For 195 bytes 194 are left, fewer than 258, so that picture uses literals alone.
  uint64_t left = raw - 1;
  for (; left >= 258; left -= 258) {
    z.PutCode(0xc5, 8);  // length 258
    z.PutCode(0, 5);     // distance 1
  }
  for (; left > 0; --left) z.PutCode(0x30, 8);
  z.PutCode(0, 7);  // end of block
  uint64_t zeros = raw;
  uint32_t a = 1, b = 0;
  // Over zero bytes the first Adler-32 sum stays 1 and the second grows by 1 a byte, so 195 bytes
  // give b = 195.
  for (; zeros > 0; --zeros) b = (b + a) % 65521;
  std::vector<uint8_t> idat = z.bytes;
  Append32(idat, (b << 16) | a);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  Append32(ihdr, width);
  Append32(ihdr, height);
  ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});  // 1 bit, grey, deflate, no filter change, no interlace
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", idat);
  Chunk(png, "IEND", {});
  return png;
}

class ImageIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/wobble-image-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Save(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::string path = (fs::path(dir) / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  std::string dir;
};

TEST_F(ImageIOTest, ReadsBackWhatItWrites) {
  ImageIO::Image image(3, 2);
  // The 24 bytes run from 0 to 253 without wrapping, so all differ and a swapped channel or row
  // would show.
  for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<uint8_t>(i * 11);
  std::string error;
  const std::string path = (fs::path(dir) / "small.png").string();
  ASSERT_TRUE(ImageIO::WritePng(path, image, error)) << error;
  ImageIO::Image back;
  ASSERT_TRUE(ImageIO::ReadPng(path, back, error)) << error;
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.rgba, image.rgba);

  // The hand-made picture is a sound PNG: a small one decodes to black.
  ASSERT_TRUE(ImageIO::ReadPng(Save("black.png", BlackPng(300, 5)), back, error)) << error;
  EXPECT_EQ(back.width, 300);
  EXPECT_EQ(back.height, 5);
  EXPECT_EQ(back.At(299, 4)[0], 0);
  EXPECT_EQ(back.At(299, 4)[3], 255);
}

TEST_F(ImageIOTest, RefusesOtherFormatsAndHugePicturesNamingTheFile) {
  const std::vector<uint8_t> png = BlackPng(4, 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* mentions;
  };
  // The cut file keeps 20 bytes, which end after the width in the header: its signature is right
  // but the picture cannot be read.
  const Case cases[] = {
      {"grey.pgm", {'P', '5', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 0}, "not a PNG"},
      // A 46-byte picture in another format that asks for 1.3 GB of pixels.
      {"huge.ppm",
       {'P', '6', ' ', '2', '0', '0', '0', '0', ' ', '1', '6', '0', '0', '0', ' ', '2', '5', '5', '\n'},
       "not a PNG"},
      {"empty.png", {}, "not a PNG"},
      {"cut.png", std::vector<uint8_t>(png.begin(), png.begin() + 20), "not a readable PNG"},
      {"big.png", BlackPng(8193, 8193), "8193x8193 is larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Save(c.name, c.bytes);
    ImageIO::Image out;
    std::string error;
    EXPECT_FALSE(ImageIO::ReadPng(path, out, error));
    // Searching backwards from position 0 can match only at the start, so the message must begin
    // with the path.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    EXPECT_TRUE(out.rgba.empty());
  }
}
}  // namespace

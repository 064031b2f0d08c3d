// Memory-image files as a user could hand them over, read into images of
// every size: no byte may be written outside the image, the reported size
// must lie within it, and the reader never throws.
//
// Input: two bytes of image length (little-endian, 0 to 65535), then the
// file's text.

#include "FuzzTarget.hpp"
#include "MemHexFile.hpp"

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <memory>

using namespace vextro;

namespace {

const std::string& imagePath() {
  static const std::string path =
      (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("memhex-fuzz-%%%%-%%%%.mem"))
          .string();
  return path;
}

std::vector<uint8_t> withLength(uint16_t length, const std::string& text) {
  std::vector<uint8_t> input{static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  input.insert(input.end(), text.begin(), text.end());
  return input;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  const int length = data[0] | (data[1] << 8);
  {
    std::ofstream file(imagePath(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
  }
  // The image's own allocation, so that a byte written past it is caught.
  const std::unique_ptr<unsigned char[]> image(new unsigned char[static_cast<size_t>(length)]);
  int written = -1;
  readMemHexFile(imagePath().c_str(), image.get(), length, &written);
  if (written < -1 || written > length) {
    std::abort();
  }
  return 0;
}

void writeFuzzSeeds(vextro::testing::FuzzSeeds& seeds) {
  const std::string texts[] = {
      "12 34\n",
      "123\n",
      "@10 AB @0 CD\n",
      "\t12\r\n 34\n",
      "12//comment 34\n56\n",
      "/* 12\n */ 34 // 56\n",
      "@2//at two\n1 2 3\n",
      "12\n/* open at the end",
      "AB @5",
      "@FFFF\n12\n",
      "0A1B2C3D4E5F 6789abcdef\n@8 ff\n",
  };
  for (const std::string& text : texts) {
    for (const uint16_t length : {0, 3, 16, 4096}) {
      seeds.add(withLength(length, text));
    }
  }
}

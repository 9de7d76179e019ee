// Build step: enciphers the watermark picture with its key and writes it as
// hexadecimal text into a source file of the recorder.
//   lumora-pack-watermark <picture.png> <out.cpp>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/WatermarkKey.h"
#include "socketlayer/SL_Crypto_AES.h"
#include "socketlayer/SL_Crypto_Hex.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s picture.png out.cpp\n", argv[0]);
    return 2;
  }
  // The whole file is read as bytes; a missing or unreadable file gives an empty vector, which is
  // refused below together with the key check.
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string key = kDefaultWatermarkKey;
  if (png.empty() || key.size() != 16) {
    std::fprintf(stderr, "no picture, or the key is not 16 bytes\n");
    return 1;
  }
  SL_Crypto_AES aes;
  // The key is used as 16 raw bytes. The output buffer is the size get_size reports for the input,
  // plus 32 bytes of margin.
  aes.set_key(reinterpret_cast<const unsigned char*>(key.data()), nullptr, 0, 0, 16);
  std::vector<unsigned char> cipher(size_t(aes.get_size(int(png.size()), SL_Crypto_AES::kEncrypt)) + 32);
  int n = aes.encrypt(png.data(), int(png.size()), cipher.data(), int(cipher.size()));
  if (n <= 0) return 1;
  // Hex text takes two characters per byte; hexLen passes the buffer size in and is then used as
  // the length to write.
  std::vector<unsigned char> hex(size_t(n) * 2);
  int hexLen = int(hex.size());
  SL_Crypto_Hex coder;
  if (coder.encode(cipher.data(), n, hex.data(), &hexLen) < 0) return 1;
  std::ofstream out(argv[2]);
  out << "// Made by lumora-pack-watermark at build time.\n"
         "#include \"media/CVideoCapture.h\"\n"
         "const char* BuiltInWatermarkResource() {\n  return\n";
  // Splits the text into string literals of at most 96 characters, which the compiler joins into
  // one; the last literal takes whatever remains.
  for (int i = 0; i < hexLen; i += 96)
    out << "    \"" << std::string(reinterpret_cast<char*>(hex.data()) + i, size_t(std::min(96, hexLen - i))) << "\"\n";
  out << "    ;\n}\n";
  // Status 1 when writing the output file failed.
  return out.good() ? 0 : 1;
}

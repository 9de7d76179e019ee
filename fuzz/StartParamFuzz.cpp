// The start-parameter decoder against arbitrary input. An even first byte
// hands the rest over as a whole link (scheme, Base64, cipher); an odd one
// enciphers the rest as the parameter text first, so the parsers behind the
// cipher see bytes the fuzzer can steer.
#include "app/StartParam.h"
#include "platform/Text.h"
#include "socketlayer/SL_Crypto_AES.h"
#include "socketlayer/SL_Crypto_Base64.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::string kKey = "wolfpeartrudgemx";

std::u16string LinkOf(const std::string& plain) {
  SL_Crypto_AES aes;
  aes.set_key(reinterpret_cast<const unsigned char*>(kKey.data()), nullptr, 0, 0, 16);
  std::vector<unsigned char> cipher((plain.size() + 15) / 16 * 16, 0);
  for (size_t at = 0; at < plain.size(); at += 16) {
    unsigned char block[16] = {};
    for (size_t i = 0; i < 16 && at + i < plain.size(); ++i) block[i] = static_cast<unsigned char>(plain[at + i]);
    aes.encrypt_block(block, cipher.data() + at);
  }
  SL_Crypto_Base64 base64;
  std::vector<unsigned char> text(static_cast<size_t>(base64.get_size(static_cast<int>(cipher.size()), 1)));
  int written = static_cast<int>(text.size());
  base64.encode(cipher.data(), static_cast<int>(cipher.size()), text.data(), &written);
  return u"mirel://" + std::u16string(text.begin(), text.begin() + written) + u"/";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 16384) return 0;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::u16string link = (data[0] & 1) ? LinkOf(rest) : platform::utf8_to_utf16(rest);
  StartParamFields fields;
  if (DecodeStartParam(link, kKey, fields)) {
    // what was accepted must also be what a share link can say again
    if (!fields.addresses.empty()) {
      StartParamFields again;
      if (!DecodeStartParam(BuildShareUrl(fields.classroomId, fields.addresses, kKey), kKey, again) ||
          again.classroomId != fields.classroomId || again.addresses.size() != fields.addresses.size())
        __builtin_trap();
    }
  }
  return 0;
}

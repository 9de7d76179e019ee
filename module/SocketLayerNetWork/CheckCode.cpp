/*
 * Builds each check code by filling the matching request record with the caller's values and
 * passing it to one shared helper, which serializes it, hashes the bytes with MD5 and hex-encodes
 * the digest; DrawClientRandom supplies the client random these codes take.
 */
#include "module/SocketLayerNetWork/CheckCode.h"

#include "protocol/SL_Rpc_Message.h"
#include "protocol/login_server_records.h"
#include "protocol/room_server_records.h"
#include "socketlayer/SL_ByteBuffer.h"
#include "socketlayer/SL_Crypto_CRTRand.h"
#include "socketlayer/SL_Crypto_Hex.h"
#include "socketlayer/SL_Crypto_MD5.h"

namespace SocketLayerNetWork {

int64_t DrawClientRandom() {
  // A new generator object is made on each call and reseeded before its one draw.
  SL_Crypto_CRTRand rand;
  rand.reseed();
  return static_cast<int64_t>(rand.random_int());
}

namespace {

template <class Record>
std::string CheckCodeOfRecord(const Record& record) {
  SL_ByteBuffer buffer(1024);
  thrift_serialize(record, buffer);
  unsigned char digest[SL_Crypto_MD5::kDigestSize] = {};
  SL_Crypto_MD5 md5;
  md5.init();
  md5.update(reinterpret_cast<const unsigned char*>(buffer.data()), buffer.data_size());
  md5.final(digest);
  SL_Crypto_Hex hex;
  // Lower case, so the 32 digits match what the servers recompute.
  hex.set_upper_case(false);
  unsigned char text[2 * SL_Crypto_MD5::kDigestSize + 1] = {};
  int len = 2 * SL_Crypto_MD5::kDigestSize;  // room in, length out
  hex.encode(digest, SL_Crypto_MD5::kDigestSize, text, &len);
  // The string takes len as encode wrote it back, not the buffer's full size, so a shorter result
  // is not padded with the trailing zeros.
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(len));
}

}  // namespace

std::string PasswordLoginCheckCode(const std::string& logname, const std::string& password, int64_t client_random,
                                   int64_t server_random) {
  lum::login_server::ClientPasswordLoginReqCheckCode r;
  r.logname = logname;
  r.password = password;
  r.client_random = client_random;
  r.server_random = server_random;
  return CheckCodeOfRecord(r);
}

std::string WebTicketLoginCheckCode(int32_t user_id, const std::string& web_ticket, int64_t client_random,
                                    int64_t server_random) {
  lum::login_server::ClientWebTicketLoginReqCheckCode r;
  r.user_id = user_id;
  r.web_ticket = web_ticket;
  r.client_random = client_random;
  r.server_random = server_random;
  return CheckCodeOfRecord(r);
}

std::string TempUserLoginCheckCode(int64_t client_random) {
  // The guest code hashes the request record itself, with every other field left as a
  // default-constructed record has it.
  lum::login_server::ClientTempUserLoginReq r;
  r.client_random = client_random;
  return CheckCodeOfRecord(r);
}

std::string EnterClassroomCheckCode(int32_t from_user_id, const std::string& session_key, int64_t client_random,
                                    int32_t server_random) {
  lum::room_server::EnterClassroomReqCheckCode r;
  r.from_user_id = from_user_id;
  r.session_key = session_key;
  r.client_random = client_random;
  // Widened with sign, so a hello random of 0xFFFFFFFF hashes as -1.
  r.server_random = static_cast<int64_t>(server_random);
  return CheckCodeOfRecord(r);
}

}  // namespace SocketLayerNetWork

#pragma once
// The check codes of the login and enter requests: MD5, as 32 lower-case hex
// digits, of the Thrift-binary encoding of a small record that joins what the
// user proves with the client's and the server's random numbers. The servers
// recompute them byte for byte, so inputs and encodings must not change.
#include <cstdint>
#include <string>

namespace SocketLayerNetWork {

// A fresh client random from the run-time library's 15-bit generator of the
// calling thread, seeded from the time in seconds: r itself up to 16383, else r
// repeated in bits 16-30. Never negative; the high 32 bits are always 0.
int64_t DrawClientRandom();

std::string PasswordLoginCheckCode(const std::string& logname, const std::string& password, int64_t client_random,
                                   int64_t server_random);
std::string WebTicketLoginCheckCode(int32_t user_id, const std::string& web_ticket, int64_t client_random,
                                    int64_t server_random);
// Only the client random enters a guest's code.
std::string TempUserLoginCheckCode(int64_t client_random);
// The enter request hashes the hello's low 32 bits widened with their sign.
std::string EnterClassroomCheckCode(int32_t from_user_id, const std::string& session_key, int64_t client_random,
                                    int32_t server_random);

}  // namespace SocketLayerNetWork

#pragma once
// The local classroom service as the process tests reach it: the ports it
// prints on start and one command on its control port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>

// One command on the service's control port; its JSON line back.
inline std::string Control(int port, const std::string& command) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string line = command + "\n";
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
      char buf[4096];
      for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.find('\n') != std::string::npos) break;
      }
    }
  }
  close(fd);
  return out;
}

// The number the service printed after "name=" in its first line.
inline int PortOf(const std::string& log, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(log, m, std::regex(name + "=(\\d+)"))) return 0;
  return std::stoi(m[1]);
}

// A document's entry in the service's state (the text from its
// "{"document_id": ID," to the next document's); empty when it has none.
inline std::string DocumentOf(const std::string& state, int id) {
  const size_t at = state.find("{\"document_id\": " + std::to_string(id) + ",");
  if (at == std::string::npos) return {};
  const size_t end = state.find("{\"document_id\": ", at + 1);
  return state.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

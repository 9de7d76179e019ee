#pragma once
// A recorder of the room requests, nothing sent anywhere: each request kept
// as its message, and as one line, the request's member and its record's
// field values separated by spaces (lum::PrintFields).
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "module/SocketLayerNetWork/RoomRequests.h"

class RecordedRequests : public RoomRequestsBy<RecordedRequests> {
 public:
  std::vector<std::string> calls;
  std::vector<std::shared_ptr<SL_Rpc_MessageBase>> messages;
  // Whether each request is queued: false stands for a connection gone (the
  // requests are recorded all the same).
  bool queued = true;

  template <class M>
  bool Send(const typename M::body_type& body) {
    std::ostringstream out;
    out << RoomRequestMember<M>::name << ' ';
    lum::PrintFields(out, body);
    calls.push_back(out.str());
    auto message = std::make_shared<M>();
    message->body = body;
    messages.push_back(std::move(message));
    return queued;
  }

  // How many calls of request `name` (e.g. "SendKickUserReq") were made.
  int Count(const std::string& name) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [&](const std::string& c) { return c.substr(0, c.find(' ')) == name; }));
  }
  // The names of the calls in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const std::string& c : calls) names.push_back(c.substr(0, c.find(' ')));
    return names;
  }
  // The records of message M sent, in order.
  template <class M>
  std::vector<typename M::body_type> Of() const {
    std::vector<typename M::body_type> out;
    for (const auto& m : messages)
      if (m->msg_id() == M::kMsgId) out.push_back(static_cast<const M&>(*m).body);
    return out;
  }
  void Clear() {
    calls.clear();
    messages.clear();
  }
};

#pragma once
// What the classroom window tests on the headless display share: room
// messages posted as the network layer posts them, the lines the client
// logs (its requests among them), and the product skin (tests/support).
#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/gui/Window.h"
#include "app/skin/SkinGlobals.h"
#include "protocol/SL_Rpc_Message.h"
#include "uiengine/duExports.h"
#include "uiengine/duWindowManager.h"
#include "tests/support/ProgramSkin.h"

// A room message as the network layer posts it: the receiver owns it.
template <class M>
WPARAM Post(const typename M::body_type& body) {
  auto* m = new M;
  m->body = body;
  return reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(m));
}

// Every line logged while it is attached.
class SentLog : public log4cplus::Appender {
 public:
  ~SentLog() override { destructorImpl(); }
  void close() override {}
  std::vector<std::string> lines;
  int Count(const std::string& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& e) override { lines.push_back(e.getMessage()); }
};

// A SentLog on the root logger, everything logged at every level; the
// logger owns it.
inline SentLog* AttachSentLog() {
  auto log = log4cplus::Logger::getRoot();
  auto* sent = new SentLog;
  log.addAppender(log4cplus::SharedAppenderPtr(sent));
  log.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  log4cplus::Logger::getInstance("logger").setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  return sent;
}

inline void DetachSentLog() {
  log4cplus::Logger::getRoot().removeAllAppenders();
  log4cplus::Logger::getInstance("logger").setLogLevel(log4cplus::OFF_LOG_LEVEL);
}

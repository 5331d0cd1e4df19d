// The log lines written while a capture lives, from any thread. One capture at a time.
#pragma once
#include <string>
#include <vector>

namespace quorel::testing {

class LogCapture {
 public:
  LogCapture();   // installs the sink, with no line kept yet
  ~LogCapture();  // removes it
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
};

}  // namespace quorel::testing

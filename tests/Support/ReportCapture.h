// Collects the report output (OSReport) while it lives.
//
//   TestSupport::ReportCapture reports;
//   ... code that reports ...
//   EXPECT_TRUE(reports.Has("refused"));
#pragma once

#include <string>

#include "Platform/OS/OSHost.h"

namespace TestSupport {

class ReportCapture {
 public:
  ReportCapture() {
    text().clear();
    Platform::SetReportSink([](const char* t) { text() += t; });
  }
  ~ReportCapture() { Platform::SetReportSink(nullptr); }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;
  bool Has(const std::string& part) const { return text().find(part) != std::string::npos; }
  static std::string& text() {
    static std::string s;
    return s;
  }
};

}  // namespace TestSupport

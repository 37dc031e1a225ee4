// Collects the report output (OSReport) while it lives.
//
//   TestSupport::ReportCapture reports;
//   Foo();
//   EXPECT_TRUE(reports.Has("refused"));
#pragma once

#include "Platform/OS/OSHost.h"

#include <string>

namespace TestSupport {

// Collects the report output while it lives.
class ReportCapture {
 public:
  ReportCapture() {
    text().clear();
    Platform::SetReportSink([](const char* t) { text() += t; });
  }
  ~ReportCapture() { Platform::SetReportSink(nullptr); }
  bool Has(const std::string& part) const { return text().find(part) != std::string::npos; }
  static std::string& text() {
    static std::string s;
    return s;
  }
};

}  // namespace TestSupport

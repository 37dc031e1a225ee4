// Collects the report output (OSReport) while it lives.
//
//   TestSupport::ReportCapture reports;
//   Foo();
//   EXPECT_TRUE(reports.Has("refused")) << reports.text();
#pragma once

#include "Platform/OS/OSHost.h"

#include <string>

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
  // Everything reported since the capture began.
  static std::string& text() {
    static std::string s;
    return s;
  }
};

}  // namespace TestSupport

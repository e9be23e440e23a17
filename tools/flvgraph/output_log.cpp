#include "tools/flvgraph/output_log.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Bool(bool b) { return b ? "true" : "false"; }

std::string Number(long long v) { return std::to_string(v); }

// 1.0 rather than 1, so that a rate always reads as a floating-point number.
std::string Real(double v) {
  char buf[40];
  if (std::floor(v) == v && std::fabs(v) < 1e15)
    snprintf(buf, sizeof buf, "%.1f", v);
  else
    snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string Seconds(long long t) {
  char buf[40];
  snprintf(buf, sizeof buf, "%.7f", static_cast<double>(t) / 1e7);
  return buf;
}

const char* EventName(OutputRecord::Kind k) {
  switch (k) {
    case OutputRecord::NewSegment: return "new_segment";
    case OutputRecord::EndOfStream: return "end_of_stream";
    case OutputRecord::BeginFlush: return "begin_flush";
    case OutputRecord::EndFlush: return "end_flush";
    case OutputRecord::ErrorAbort: return "error_abort";
    case OutputRecord::Restart: return "run";
    case OutputRecord::Sample: break;
  }
  return "sample";
}

std::string JsonLine(const OutputRecord& r) {
  std::string s = "{";
  if (!r.pin.empty()) s += "\"pin\": " + JsonString(r.pin) + ", ";
  if (r.kind != OutputRecord::Sample) {
    s += "\"event\": \"" + std::string(EventName(r.kind)) + "\"";
    if (r.kind == OutputRecord::NewSegment)
      s += ", \"start\": " + Number(r.start) + ", \"stop\": " + Number(r.stop) + ", \"rate\": " + Real(r.rate);
    if (r.kind == OutputRecord::ErrorAbort) s += ", \"hr\": \"" + HresultText(r.hr) + "\"";
    if (r.kind == OutputRecord::Restart) s += ", \"n\": " + Number(r.n);
    return s + "}";
  }
  s += "\"n\": " + Number(r.n);
  if (r.has_time) s += ", \"start\": " + Number(r.start);
  if (r.has_stop) s += ", \"stop\": " + Number(r.stop);
  s += ", \"size\": " + Number(r.size) + ", \"sync\": " + Bool(r.sync) +
       ", \"discontinuity\": " + Bool(r.discontinuity) + ", \"preroll\": " + Bool(r.preroll);
  if (!r.sha256.empty()) s += ", \"sha256\": \"" + r.sha256 + "\"";
  return s + "}";
}

std::string TextLine(const OutputRecord& r) {
  char buf[256];
  if (r.kind == OutputRecord::Sample) {
    snprintf(buf, sizeof buf, "%-6s %6lld %14s %14s %8ld %-4s %-4s %-4s", r.pin.c_str(), r.n,
             r.has_time ? Seconds(r.start).c_str() : "-", r.has_stop ? Seconds(r.stop).c_str() : "-", r.size,
             r.sync ? "sync" : "-", r.discontinuity ? "disc" : "-", r.preroll ? "pre" : "-");
    std::string s = buf;
    if (!r.sha256.empty()) s += " " + r.sha256;
    return s;
  }
  std::string s = (r.pin.empty() ? std::string("-") : r.pin);
  s.resize(6, ' ');
  s += std::string(" ") + EventName(r.kind);
  if (r.kind == OutputRecord::NewSegment)
    s += " start " + Seconds(r.start) + " stop " + Seconds(r.stop) + " rate " + Real(r.rate);
  if (r.kind == OutputRecord::ErrorAbort) s += " " + HresultText(r.hr);
  if (r.kind == OutputRecord::Restart) s += " " + Number(r.n);
  return s;
}

}  // namespace

std::string JsonString(const std::string& in) {
  std::string s = "\"";
  for (unsigned char c : in) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      s += buf;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

void OutputLog::Add(const OutputRecord& r) {
  AutoLock hold(lock_);
  records_.push_back(r);
}

std::vector<OutputRecord> OutputLog::Records() {
  AutoLock hold(lock_);
  return records_;
}

void OutputLog::Print(bool json, const std::string& only_pin) {
  for (const OutputRecord& r : Records()) {
    if (!only_pin.empty() && !r.pin.empty() && r.pin != only_pin) continue;
    std::string line = json ? JsonLine(r) : TextLine(r);
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
  }
  fflush(stdout);
}

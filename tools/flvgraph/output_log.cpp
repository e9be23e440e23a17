#include "tools/flvgraph/output_log.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

std::string Bool(bool b) { return b ? "true" : "false"; }

std::string Number(long long v) { return std::to_string(v); }

// The shortest text that reads back as v, with ".0" added to a whole number so that a
// rate always reads as a floating-point number.
std::string Real(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf - 3, v);
  if (r.ec != std::errc()) return "null";
  std::string s(buf, r.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string SecondsText(long long t) {
  bool negative = t < 0;
  unsigned long long m = negative ? 0ULL - static_cast<unsigned long long>(t) : static_cast<unsigned long long>(t);
  char buf[40];
  snprintf(buf, sizeof buf, "%s%llu.%07llu", negative ? "-" : "", m / 10000000ULL, m % 10000000ULL);
  return buf;
}

namespace {

std::string Seconds(long long t) { return SecondsText(t); }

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
  if (r.has_time)
    s += ", \"start\": " + Number(r.start) + ", \"stop\": " + Number(r.stop);
  else
    s += ", \"start\": null, \"stop\": null";
  s += ", \"size\": " + Number(r.size) + ", \"sync\": " + Bool(r.sync) +
       ", \"discontinuity\": " + Bool(r.discontinuity) + ", \"preroll\": " + Bool(r.preroll);
  if (!r.sha256.empty()) s += ", \"sha256\": \"" + r.sha256 + "\"";
  return s + "}";
}

std::string TextLine(const OutputRecord& r) {
  char buf[512];
  switch (r.kind) {
    case OutputRecord::Sample:
      snprintf(buf, sizeof buf, "%-6s %8lld %15s %15s %9ld %-4s %-4s %-7s%s%s", r.pin.c_str(), r.n,
               r.has_time ? Seconds(r.start).c_str() : "-", r.has_time ? Seconds(r.stop).c_str() : "-", r.size,
               r.sync ? "sync" : "", r.discontinuity ? "disc" : "", r.preroll ? "preroll" : "",
               r.sha256.empty() ? "" : " ", r.sha256.c_str());
      break;
    case OutputRecord::NewSegment:
      snprintf(buf, sizeof buf, "%-6s new segment  start %s  stop %s  rate %s", r.pin.c_str(),
               Seconds(r.start).c_str(), Seconds(r.stop).c_str(), Real(r.rate).c_str());
      break;
    case OutputRecord::EndOfStream:
      snprintf(buf, sizeof buf, "%-6s end of stream", r.pin.c_str());
      break;
    case OutputRecord::BeginFlush:
      snprintf(buf, sizeof buf, "%-6s begin flush", r.pin.c_str());
      break;
    case OutputRecord::EndFlush:
      snprintf(buf, sizeof buf, "%-6s end flush", r.pin.c_str());
      break;
    case OutputRecord::ErrorAbort:
      snprintf(buf, sizeof buf, "error abort %s", HresultText(r.hr).c_str());
      break;
    case OutputRecord::Restart:
      snprintf(buf, sizeof buf, "run %lld", r.n);
      break;
  }
  return buf;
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
  CAutoLock hold(&lock_);
  records_.push_back(r);
}

std::vector<OutputRecord> OutputLog::Records() {
  CAutoLock hold(&lock_);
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

// Test helper: parses ffmpeg's trace_headers log and the decoder driver's
// --headers output into blocks of (name, value) fields and compares them.
#pragma once
#include <cctype>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace avctest {

struct HeaderBlock {
  std::string kind;  // "SPS", "PPS", "SLICE"
  std::vector<std::pair<std::string, long long>> fields;
};

// Field names without array subscripts, so both sides compare by name and order.
inline std::string base_name(const std::string& name) {
  const auto bracket = name.find('[');
  return bracket == std::string::npos ? name : name.substr(0, bracket);
}

// A field line of the trace: "<bit position> <name> <bits> = <value>".
inline bool parse_trace_field(const std::string& line, std::string* name, long long* value) {
  std::istringstream in(line);
  std::string position, bits, equals, number;
  if (!(in >> position >> *name >> bits >> equals >> number) || equals != "=") return false;
  if (position.empty() || !std::isdigit(static_cast<unsigned char>(position[0]))) return false;
  if (bits.find_first_not_of("01") != std::string::npos) return false;
  try {
    *value = std::stoll(number);
  } catch (...) {
    return false;
  }
  return true;
}

// Blocks of the packets (the extradata copy ffmpeg prints first is skipped).
inline std::vector<HeaderBlock> parse_trace_headers(const std::string& log) {
  std::vector<HeaderBlock> blocks;
  std::istringstream in(log);
  std::string line;
  bool in_packets = false;
  bool keep = false;
  while (std::getline(in, line)) {
    if (line.rfind("[trace_headers @ ", 0) == 0) {
      const auto close = line.find("] ");
      line = close == std::string::npos ? std::string() : line.substr(close + 2);
    }
    if (line.find("Packet:") != std::string::npos) {
      in_packets = true;
      continue;
    }
    if (!in_packets) continue;
    if (line.rfind("Sequence Parameter Set", 0) == 0 || line.rfind("Picture Parameter Set", 0) == 0 ||
        line.rfind("Slice Header", 0) == 0) {
      const std::string kind = line[0] == 'S' && line[1] == 'e' ? "SPS" : line[0] == 'P' ? "PPS" : "SLICE";
      blocks.push_back({kind, {}});
      keep = true;
      continue;
    }
    std::string name;
    long long value = 0;
    if (parse_trace_field(line, &name, &value)) {
      if (keep && !blocks.empty()) blocks.back().fields.emplace_back(base_name(name), value);
    } else if (!line.empty() && !std::isdigit(static_cast<unsigned char>(line[0]))) {
      keep = false;  // another kind of NAL unit (SEI, delimiter, ...)
    }
  }
  return blocks;
}

inline std::vector<HeaderBlock> parse_decoder_headers(const std::string& text) {
  std::vector<HeaderBlock> blocks;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "SPS" || line == "PPS" || line == "SLICE") {
      blocks.push_back({line, {}});
      continue;
    }
    const auto eq = line.find(" = ");
    if (eq == std::string::npos || blocks.empty()) continue;
    blocks.back().fields.emplace_back(base_name(line.substr(0, eq)), std::stoll(line.substr(eq + 3)));
  }
  return blocks;
}

// Empty when every decoder field is found, in order and with the same value, in
// the reference block, and no reference field of a printed name is left over.
inline std::string compare_blocks(const std::vector<HeaderBlock>& ours, const std::vector<HeaderBlock>& reference) {
  std::ostringstream err;
  if (ours.size() != reference.size()) {
    err << "block count " << ours.size() << " vs reference " << reference.size();
    return err.str();
  }
  for (size_t b = 0; b < ours.size(); ++b) {
    const auto& mine = ours[b];
    const auto& ref = reference[b];
    if (mine.kind != ref.kind) {
      err << "block " << b << ": " << mine.kind << " vs reference " << ref.kind;
      return err.str();
    }
    std::vector<bool> matched(ref.fields.size(), false);
    size_t pos = 0;
    for (const auto& [name, value] : mine.fields) {
      while (pos < ref.fields.size() && ref.fields[pos].first != name) ++pos;
      if (pos == ref.fields.size()) {
        err << "block " << b << " (" << mine.kind << "): field " << name << " missing or out of order";
        return err.str();
      }
      if (ref.fields[pos].second != value) {
        err << "block " << b << " (" << mine.kind << "): " << name << " = " << value << ", reference "
            << ref.fields[pos].second;
        return err.str();
      }
      matched[pos++] = true;
    }
    for (size_t i = 0; i < ref.fields.size(); ++i) {
      if (matched[i]) continue;
      for (const auto& f : mine.fields) {
        if (f.first == ref.fields[i].first) {
          err << "block " << b << " (" << mine.kind << "): reference field " << f.first << " not printed";
          return err.str();
        }
      }
    }
  }
  return {};
}

}  // namespace avctest

/*
 * Turns the arguments after "play" into a PlayOptions, or into a PlayParse that holds only the
 * reason they were refused. ParsePlayArguments walks the arguments once. An option that takes a
 * value consumes the next argument and checks it with the small parsers here, each of which needs
 * the whole text to parse. Flags set booleans, and anything else becomes a stream. The first
 * refusal returns at once. The stream count is checked only after the walk.
 */
#include "host/vxhost/play_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "host/vxhost/feed_plan.h"

namespace vxhost {
namespace {

// IsSplitMode and SplitModesText both read this table, so the check and the refusal text list the
// same counts, in this order.
constexpr int kSplitModes[] = {1, 4, 8, 9, 10, 11, 13, 16, 20, 21, 25, 28, 29, 32, 36, 37, 49, 64};
constexpr double kLongestRunSeconds = 24.0 * 3600.0;

std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A partial parse is refused: "12abc" stops at 'a', so end falls short of the text's end; a
  // value out of int range sets ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> ParseNumber(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes "inf" and "nan", which the isfinite check refuses.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> ParseSeconds(std::string_view text) {
  const std::optional<double> value = ParseNumber(text);
  // Above 0 and at most 86400: "0" is refused, "86400" passes, "86400.5" is refused.
  if (!value || *value <= 0 || *value > kLongestRunSeconds) return std::nullopt;
  return value;
}

// The refusal of --fps names the range.
static_assert(kLowestPictureRate == 0.1 && kHighestPictureRate == 240);

std::optional<double> ParseRate(std::string_view text) {
  const std::optional<double> value = ParseNumber(text);
  // Both bounds are inclusive, so "0.1" and "240" pass.
  if (!value || *value < kLowestPictureRate || *value > kHighestPictureRate) return std::nullopt;
  return value;
}

PlayParse Refuse(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

bool IsSplitMode(int tiles) { return std::ranges::find(kSplitModes, tiles) != std::end(kSplitModes); }

std::string SplitModesText() {
  std::string text;
  for (int tiles : kSplitModes) text += (text.empty() ? "" : " ") + std::to_string(tiles);
  return text;
}

PlayParse ParsePlayArguments(std::span<const std::string_view> args) {
  PlayOptions options;
  bool options_ended = false;  // after "--" every argument is a stream, "-s" or "--window" too
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_ended) {
      options.streams.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const bool takes_value = arg == "--split" || arg == "--seconds" || arg == "--fps" || arg == "--snapshot" ||
                             arg == "--backup" || arg == "--audio";
    if (takes_value) {
      if (i + 1 >= args.size()) return Refuse(std::string(arg) + " needs a value");
      // The next argument is taken as the value whatever it looks like: in "--snapshot --window",
      // "--window" becomes the snapshot path.
      const std::string_view value = args[++i];
      if (value.empty()) return Refuse(std::string(arg) + " needs a value");
      // A repeated option keeps its last value: "--split 9 --split 16" gives 16.
      if (arg == "--split") {
        const std::optional<int> tiles = ParseInt(value);
        if (!tiles || !IsSplitMode(*tiles))
          return Refuse("--split takes one of " + SplitModesText() + ", not " + std::string(value));
        options.split_mode = *tiles;
      } else if (arg == "--seconds") {
        options.seconds = ParseSeconds(value);
        if (!options.seconds) return Refuse("--seconds takes a number above 0 and at most 86400, not " + std::string(value));
      } else if (arg == "--fps") {
        options.pictures_per_second = ParseRate(value);
        if (!options.pictures_per_second)
          return Refuse("--fps takes a number of pictures a second from 0.1 to 240, not " + std::string(value));
      } else if (arg == "--snapshot") {
        options.snapshot_path = value;
      } else if (arg == "--backup") {
        options.backup_folder = value;
      } else {
        // Only --audio reaches here among the six options that take a value.
        options.audio_path = value;
      }
    } else if (arg == "--window") {
      options.window = true;
    } else if (arg == "--realtime") {
      options.realtime = true;
    } else if (arg == "-y" || arg == "--overwrite") {
      options.replace_backup_files = true;
    } else if (arg.starts_with("-") && arg != "-") {
      // "-" stays a stream, to be refused as standard input.
      return Refuse("unknown option " + std::string(arg) + " (a stream whose name starts with - goes after --)");
    } else {
      options.streams.emplace_back(arg);
    }
  }
  // Checked after the loop, so "--" alone is refused here as giving no stream.
  if (options.streams.empty()) return Refuse("no stream given");
  if (options.streams.size() > kMaxStreams)
    return Refuse("at most " + std::to_string(kMaxStreams) + " streams (the control has four slots)");
  return {std::move(options), {}};
}

}  // namespace vxhost

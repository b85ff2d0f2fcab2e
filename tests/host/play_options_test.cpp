// The arguments of `vxhost play`: what is accepted, with which values, and what is refused.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "host/vxhost/play_options.h"

namespace {

using Args = std::vector<std::string_view>;

// Passes the arguments straight to the parser; the tests rely on `options` being set when the
// arguments are accepted, and on `error` holding the reason when they are not.
vxhost::PlayParse Parse(const Args& args) { return vxhost::ParsePlayArguments(args); }

TEST(PlayOptions, DefaultsWithStreamsOnly) {
  // With stream names alone, `split_mode` is 4, every flag is false, every optional value is
  // unset, and every path is empty.
  const vxhost::PlayParse parse = Parse({"a.264", "b.264"});
  ASSERT_TRUE(parse.options) << parse.error;
  const vxhost::PlayOptions& o = *parse.options;
  EXPECT_EQ(o.split_mode, 4);
  EXPECT_FALSE(o.window);
  EXPECT_FALSE(o.realtime);
  EXPECT_FALSE(o.seconds);
  EXPECT_FALSE(o.pictures_per_second);  // each stream at its own rate
  EXPECT_TRUE(o.snapshot_path.empty());
  EXPECT_TRUE(o.backup_folder.empty());
  EXPECT_FALSE(o.replace_backup_files);
  EXPECT_TRUE(o.audio_path.empty());
  // Streams keep the order in which they were given.
  EXPECT_EQ(o.streams, (std::vector<std::string>{"a.264", "b.264"}));
}

TEST(PlayOptions, EveryOptionTakesItsValue) {
  // Options may sit before, between or after the streams: "a.264" comes between `--window` and
  // `--seconds`, yet both streams are collected in order. Both `-y` and `--overwrite` set
  // `replace_backup_files`.
  const vxhost::PlayParse parse =
      Parse({"--split", "9", "--window", "a.264", "--seconds", "2.5", "--realtime", "--fps", "12.5", "--snapshot",
             "out/shot.bmp", "--backup", "out/avi", "--audio", "a.ulaw", "-y", "b.264"});
  ASSERT_TRUE(parse.options) << parse.error;
  const vxhost::PlayOptions& o = *parse.options;
  EXPECT_EQ(o.split_mode, 9);
  EXPECT_TRUE(o.window);
  EXPECT_TRUE(o.realtime);
  ASSERT_TRUE(o.seconds);
  EXPECT_DOUBLE_EQ(*o.seconds, 2.5);
  ASSERT_TRUE(o.pictures_per_second);
  EXPECT_DOUBLE_EQ(*o.pictures_per_second, 12.5);
  EXPECT_EQ(o.snapshot_path, "out/shot.bmp");
  EXPECT_EQ(o.backup_folder, "out/avi");
  EXPECT_TRUE(o.replace_backup_files);
  EXPECT_EQ(o.audio_path, "a.ulaw");
  EXPECT_EQ(o.streams, (std::vector<std::string>{"a.264", "b.264"}));
  // The long form of -y.
  const vxhost::PlayParse long_form = Parse({"--overwrite", "--backup", "out/avi", "a.264"});
  ASSERT_TRUE(long_form.options) << long_form.error;
  EXPECT_TRUE(long_form.options->replace_backup_files);
  EXPECT_EQ(long_form.options->streams, (std::vector<std::string>{"a.264"}));
}

// After "--" every argument is a stream, whatever it starts with; "-" is a stream (standard
// input, which the play refuses by name).
TEST(PlayOptions, DoubleDashEndsTheOptions) {
  // Each case gives the arguments, the streams expected, and whether `--window` was taken as an
  // option before the "--".
  struct Case {
    Args args;
    std::vector<std::string> streams;
    bool window;
  } const cases[] = {
      {{"--", "-s", "--window"}, {"-s", "--window"}, false},
      {{"--window", "--", "a.264", "--"}, {"a.264", "--"}, true},
      {{"-", "a.264"}, {"-", "a.264"}, false},
  };
  // In the second case the trailing "--" comes after the first one has ended the options, so it is
  // kept as a stream named "--".
  for (const Case& c : cases) {
    // The label joins the arguments, each followed by a space, so that a failing case is reported
    // with its own command line.
    std::string label;
    for (std::string_view a : c.args) label += std::string(a) + " ";
    SCOPED_TRACE(label);
    const vxhost::PlayParse parse = Parse(c.args);
    ASSERT_TRUE(parse.options) << parse.error;
    EXPECT_EQ(parse.options->streams, c.streams);
    EXPECT_EQ(parse.options->window, c.window);
  }
}

// Each case needs no options and an error that contains `reason_part`. Most cases match only part
// of the message; the `--fps 0` case spells out its whole sentence.
TEST(PlayOptions, RefusesWithAReason) {
  struct Case {
    Args args;
    const char* reason_part;
  };
  // A value that does not fit in an int, or a `--seconds` value that is zero, negative, not a
  // number or too large, only has to name its option. An empty value counts as a missing one, like
  // an option at the end of the list.
  const Case cases[] = {
      {{}, "no stream"},
      {{"--window"}, "no stream"},
      {{"a", "b", "c", "d", "e"}, "at most 4"},
      {{"--split", "5", "a"}, "not 5"},
      {{"--split", "0", "a"}, "not 0"},
      {{"--split", "-4", "a"}, "not -4"},
      {{"--split", "4x", "a"}, "not 4x"},
      {{"--split", "99999999999999", "a"}, "--split"},
      {{"a", "--split"}, "needs a value"},
      {{"--seconds", "0", "a"}, "--seconds"},
      {{"--seconds", "-1", "a"}, "--seconds"},
      {{"--seconds", "nan", "a"}, "--seconds"},
      {{"--seconds", "inf", "a"}, "--seconds"},
      {{"--seconds", "1e9", "a"}, "--seconds"},
      {{"--seconds", "", "a"}, "needs a value"},
      {{"--snapshot", "", "a"}, "needs a value"},
      {{"--backup"}, "needs a value"},
      {{"--fps", "0", "a"}, "--fps takes a number of pictures a second from 0.1 to 240, not 0"},
      {{"--fps", "0.05", "a"}, "not 0.05"},
      {{"--fps", "241", "a"}, "not 241"},
      {{"--fps", "-30", "a"}, "not -30"},
      {{"--fps", "nan", "a"}, "not nan"},
      {{"--fps", "30fps", "a"}, "not 30fps"},
      {{"a", "--fps"}, "needs a value"},
      {{"--frobnicate", "a"}, "unknown option --frobnicate"},
      // A short option is an option too, not a stream named "-s".
      {{"-s", "2", "x.264"}, "unknown option -s (a stream whose name starts with - goes after --)"},
      {{"a", "-w"}, "unknown option -w"},
      {{"--"}, "no stream"},
      {{"a", "--", "b", "c", "d", "e"}, "at most 4"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (std::string_view a : c.args) label += std::string(a) + " ";
    SCOPED_TRACE(label);
    const vxhost::PlayParse parse = Parse(c.args);
    EXPECT_FALSE(parse.options);
    // `find` returns npos when the reason is absent, so the message is printed with the failure.
    EXPECT_NE(parse.error.find(c.reason_part), std::string::npos) << parse.error;
  }
}

// `IsSplitMode` accepts the 18 listed tile counts and refuses the other values checked, including
// the neighbours 63 and 65. `SplitModesText` gives the same counts in ascending order, separated
// by single spaces.
TEST(PlayOptions, SplitModesAreTheControlsLayouts) {
  for (int tiles : {1, 4, 8, 9, 10, 11, 13, 16, 20, 21, 25, 28, 29, 32, 36, 37, 49, 64}) EXPECT_TRUE(vxhost::IsSplitMode(tiles)) << tiles;
  for (int tiles : {-1, 0, 2, 3, 5, 6, 7, 12, 14, 15, 17, 63, 65, 100}) EXPECT_FALSE(vxhost::IsSplitMode(tiles)) << tiles;
  // The list the help and the refusal of --split give.
  EXPECT_EQ(vxhost::SplitModesText(), "1 4 8 9 10 11 13 16 20 21 25 28 29 32 36 37 49 64");
}

}  // namespace

// The launcher's option parser: every option with good and bad values.
#include <gtest/gtest.h>
#include <platform_seams.h>

#include <algorithm>
#include <string>
#include <vector>

#include "options/launcher_options.h"
#include "script/script_commands.h"

namespace {

using launcher::CameraKind;
using launcher::DisplayChoice;
using launcher::LauncherOptions;
using launcher::ParseLauncherOptions;

// What a good argument vector must produce; fields left alone keep their
// defaults and are checked too.
struct GoodCase {
  // The words as the parser takes them, without a program name: the first row passes an empty
  // vector and must get the defaults back.
  std::vector<std::string> arguments;
  // The whole record, not just the changed fields. Its own argument list is left empty by the
  // table and is not compared; the test checks that field against the row's input instead.
  LauncherOptions expected;
};
// Names each table row in test listings by its arguments.
void PrintTo(const GoodCase& each, std::ostream* os) {
  *os << testing::PrintToString(each.arguments);
}

// A value-initialised record, so the defaults are those the struct itself declares. Rows use it
// for spellings that must be accepted yet change no compared field, such as --camera=sim or
// --warm-up=0.
LauncherOptions Defaults() { return LauncherOptions{}; }

// Builds an expected record by applying one change to the defaults. The parameter is a plain
// function pointer, so the table's lambdas convert to it only while they capture nothing; their
// auto& is then deduced as LauncherOptions&. A lambda with a capture would not compile here.
LauncherOptions With(void (*change)(LauncherOptions&)) {
  LauncherOptions options;
  change(options);
  return options;
}

// GoogleTest builds a new fixture for each row, so the platform is reset before each parse and the
// rows do not depend on the order they run in.
class GoodOptions : public testing::TestWithParam<GoodCase> {
 protected:
  void SetUp() override { platform::ResetPlatform(); }
};

TEST_P(GoodOptions, ParseIntoTheRecord) {
  // The names bind by position, so they follow the order of the fields in GoodCase. Swapping the
  // two fields there would swap their meaning here.
  const auto& [arguments, expected] = GetParam();
  LauncherOptions got;
  std::string error;
  // An assertion that stops the test: after a refused line the record says nothing useful, and the
  // parser's reason explains more than a list of differing fields. The comparisons below only
  // expect, so one run shows all the fields that differ.
  ASSERT_TRUE(ParseLauncherOptions(arguments, &got, &error)) << error;
  EXPECT_EQ(got.display, expected.display);
  // The row --screen=640x480 expects only screenGiven to change, so it also pins the default size
  // at 640 by 480.
  EXPECT_EQ(got.screenWidth, expected.screenWidth);
  EXPECT_EQ(got.screenHeight, expected.screenHeight);
  // Tells a size the user asked for from the same size by default: with --screen=640x480 this flag
  // is the one compared field that differs from an empty command line.
  EXPECT_EQ(got.screenGiven, expected.screenGiven);
  // Rows with --camera=sim leave this field alone, so the default kind has to be the one that word
  // selects.
  EXPECT_EQ(got.camera.kind, expected.camera.kind);
  // The settings of a kind are compared even when another kind is chosen. That is how a setting
  // left over from an earlier --camera shows up: sim:drop=3:lose=2 followed by sim:fps=5 must end
  // with drop and lose at their defaults.
  EXPECT_EQ(got.camera.sim.framesPerSecond, expected.camera.sim.framesPerSecond);
  EXPECT_EQ(got.camera.sim.dropEvery, expected.camera.sim.dropEvery);
  EXPECT_EQ(got.camera.sim.loseEvery, expected.camera.sim.loseEvery);
  EXPECT_EQ(got.camera.sim.freezeEvery, expected.camera.sim.freezeEvery);
  EXPECT_EQ(got.camera.sim.blackEvery, expected.camera.sim.blackEvery);
  EXPECT_EQ(got.camera.sim.startupMs, expected.camera.sim.startupMs);
  EXPECT_EQ(got.warmUpFrames, expected.warmUpFrames);
  // The region is compared number by number, so a failure names the coordinate that is wrong.
  EXPECT_EQ(got.checkRegion.x, expected.checkRegion.x);
  EXPECT_EQ(got.checkRegion.y, expected.checkRegion.y);
  EXPECT_EQ(got.checkRegion.width, expected.checkRegion.width);
  EXPECT_EQ(got.checkRegion.height, expected.checkRegion.height);
  EXPECT_EQ(got.camera.raw.path, expected.camera.raw.path);
  EXPECT_EQ(got.camera.raw.width, expected.camera.raw.width);
  EXPECT_EQ(got.camera.raw.height, expected.camera.raw.height);
  // The row with range=full:fps=0 lists neither value as a change, so for raw files 0 frames per
  // second and full range are the defaults.
  EXPECT_EQ(got.camera.raw.framesPerSecond, expected.camera.raw.framesPerSecond);
  EXPECT_EQ(got.camera.raw.limitedRange, expected.camera.raw.limitedRange);
  EXPECT_EQ(got.camera.gstDescription, expected.camera.gstDescription);
  EXPECT_EQ(got.camera.devicePath, expected.camera.devicePath);
  EXPECT_EQ(got.camera.filePath, expected.camera.filePath);
  EXPECT_EQ(got.scriptPath, expected.scriptPath);
  EXPECT_EQ(got.help, expected.help);
  EXPECT_EQ(got.stats, expected.stats);
  EXPECT_EQ(got.recordPattern, expected.recordPattern);
  EXPECT_EQ(got.version, expected.version);
  EXPECT_EQ(got.zoom, expected.zoom);
  EXPECT_EQ(got.debug, expected.debug);
  // Checked together with the target: --debug=a.log followed by --debug=none must clear the path
  // as well as switch the target, or this comparison fails.
  EXPECT_EQ(got.debugPath, expected.debugPath);
  EXPECT_EQ(got.junitPath, expected.junitPath);
  EXPECT_EQ(got.summaryPath, expected.summaryPath);
  EXPECT_EQ(got.pushUrl, expected.pushUrl);
  EXPECT_EQ(got.pushIntervalSeconds, expected.pushIntervalSeconds);
  // Text is the default, since the row that gives json and then text expects an unchanged record.
  EXPECT_EQ(got.logFormat, expected.logFormat);
  EXPECT_EQ(got.arguments, arguments);  // the command line as given, for the verdicts
}

// Each row runs as a test of its own. The rows cover both spellings of a value, --name=value and
// --name value, and values at the ends of the allowed ranges; the table of refused lines below
// holds many of the values just outside them.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodOptions,
    testing::Values(
        GoodCase{{}, Defaults()},
        GoodCase{{"--display=sdl"}, With([](auto& o) { o.display = DisplayChoice::Sdl; })},
        GoodCase{{"--display=headless"},
                 With([](auto& o) { o.display = DisplayChoice::Headless; })},
        GoodCase{{"--display", "headless"},
                 With([](auto& o) { o.display = DisplayChoice::Headless; })},
        GoodCase{{"--screen=800x600"}, With([](auto& o) {
                   // The comma operator joins the assignments into one statement, which keeps a
                   // row's lambda short; the order of the assignments does not matter.
                   o.screenWidth = 800, o.screenHeight = 600, o.screenGiven = true;
                 })},
        GoodCase{{"--screen", "64x4096"}, With([](auto& o) {
                   // Smallest width with greatest height; the next row swaps them, so both limits,
                   // 64 and 4096, are tried for both sides.
                   o.screenWidth = 64, o.screenHeight = 4096, o.screenGiven = true;
                 })},
        GoodCase{{"--screen=4096x64"}, With([](auto& o) {
                   o.screenWidth = 4096, o.screenHeight = 64, o.screenGiven = true;
                 })},
        GoodCase{{"--camera=sim"}, Defaults()},
        GoodCase{{"--camera=sim:fps=0"}, With([](auto& o) { o.camera.sim.framesPerSecond = 0; })},
        GoodCase{{"--camera=sim:fps=1000"},
                 With([](auto& o) { o.camera.sim.framesPerSecond = 1000; })},
        GoodCase{{"--camera=sim:drop=3"}, With([](auto& o) { o.camera.sim.dropEvery = 3; })},
        GoodCase{{"--camera=sim:drop=1"}, With([](auto& o) { o.camera.sim.dropEvery = 1; })},
        GoodCase{{"--camera=sim:drop=0"}, Defaults()},
        GoodCase{{"--camera=sim:lose=7"}, With([](auto& o) { o.camera.sim.loseEvery = 7; })},
        GoodCase{{"--camera=sim:freeze=5:black=1000000:startup=60000"}, With([](auto& o) {
                   // Several settings in one list, with black and startup at their upper limits.
                   // One more than 60000 for startup is refused in the table below.
                   o.camera.sim.freezeEvery = 5, o.camera.sim.blackEvery = 1000000;
                   o.camera.sim.startupMs = 60000;
                 })},
        GoodCase{{"--warm-up=0"}, Defaults()},
        GoodCase{{"--warm-up", "100000"}, With([](auto& o) { o.warmUpFrames = 100000; })},
        GoodCase{{"--check-region=0,8,8192,1"}, With([](auto& o) {
                   // The order is x, y, width, height. A corner at 0 is allowed, while a width of
                   // 0 is refused in the table below.
                   o.checkRegion = {0, 8, 8192, 1};
                 })},
        GoodCase{{"--camera=sim:fps=10:lose=1000000:drop=2"}, With([](auto& o) {
                   // This row gives fps before drop and the next one gives drop before fps:
                   // settings are recognised by name, not by place.
                   o.camera.sim.framesPerSecond = 10, o.camera.sim.loseEvery = 1000000;
                   o.camera.sim.dropEvery = 2;
                 })},
        GoodCase{{"--camera=sim:drop=5:fps=12"}, With([](auto& o) {
                   o.camera.sim.dropEvery = 5, o.camera.sim.framesPerSecond = 12;
                 })},
        GoodCase{{"--camera=null"}, With([](auto& o) { o.camera.kind = CameraKind::Null; })},
        GoodCase{{"--camera=none"}, With([](auto& o) { o.camera.kind = CameraKind::None; })},
        GoodCase{{"--camera=raw:frames.bin"}, With([](auto& o) {
                   // With no size after the path, width and height keep their defaults, and the
                   // test compares them too.
                   o.camera.kind = CameraKind::Raw, o.camera.raw.path = "frames.bin";
                 })},
        // Everything after "raw:" is the path, colons included.
        GoodCase{{"--camera", "raw:/tmp/a:b=c"}, With([](auto& o) {
                   // The last part, b=c, is neither a size nor one of the raw settings, so nothing
                   // is split off and the colon stays in the path.
                   o.camera.kind = CameraKind::Raw, o.camera.raw.path = "/tmp/a:b=c";
                 })},
        // A frame size and its settings are read from the right; the rest is the path.
        GoodCase{{"--camera=raw:/a:b/clip.yuv:640x480"}, With([](auto& o) {
                   // Read from the right, 640x480 is a size and is taken off; what remains,
                   // /a:b/clip.yuv, is the path with its own colon. Splitting at the first colon
                   // instead would give the path /a.
                   o.camera.kind = CameraKind::Raw, o.camera.raw.path = "/a:b/clip.yuv";
                   o.camera.raw.width = 640, o.camera.raw.height = 480;
                 })},
        GoodCase{{"--camera=raw:clip.yuv:320x240:fps=25:range=limited"}, With([](auto& o) {
                   // The settings stand after the size. Without a size, fps= or range= at the end
                   // is refused rather than taken as part of the path, as the other table checks.
                   o.camera.kind = CameraKind::Raw, o.camera.raw.path = "clip.yuv";
                   o.camera.raw.width = 320, o.camera.raw.height = 240;
                   o.camera.raw.framesPerSecond = 25, o.camera.raw.limitedRange = true;
                 })},
        GoodCase{{"--camera=raw:clip.yuv:2x1:range=full:fps=0"}, With([](auto& o) {
                   // 2x1 is the smallest frame accepted, since the width must be even and at least
                   // 2. The settings come in the opposite order to the row above and both name the
                   // default, so only the path and the size change.
                   o.camera.kind = CameraKind::Raw, o.camera.raw.path = "clip.yuv";
                   o.camera.raw.width = 2, o.camera.raw.height = 1;
                 })},
        // A part with a '/' is the path's, so a size before it is the path's too.
        GoodCase{{"--camera=raw:a:640x480:b/clip.yuv"}, With([](auto& o) {
                   // The last part, b/clip.yuv, holds a slash, so the search for a size ends there
                   // and 640x480 in the middle is not taken as one. Width and height therefore
                   // stay at their defaults.
                   o.camera.kind = CameraKind::Raw, o.camera.raw.path = "a:640x480:b/clip.yuv";
                 })},
        GoodCase{{"--camera=raw:a:640x480:b:320x240"}, With([](auto& o) {
                   // Only the rightmost size counts: 320x240 is taken off, and the earlier 640x480
                   // remains as ordinary text within the path.
                   o.camera.kind = CameraKind::Raw, o.camera.raw.path = "a:640x480:b";
                   o.camera.raw.width = 320, o.camera.raw.height = 240;
                 })},
        GoodCase{{"--camera=raw:clip:x640"}, With([](auto& o) {
                   // With no number before the x this does not count as an attempt at a size, so
                   // it is path text. By contrast 320X240, with digits on both sides of a capital
                   // X, is refused in the table below.
                   o.camera.kind = CameraKind::Raw, o.camera.raw.path = "clip:x640";
                 })},
        GoodCase{{"--camera=gst:videotestsrc pattern=ball ! video/x-raw,width=320"},
                 With([](auto& o) {
                   // The text after the first colon is kept whole, with its spaces, equals signs,
                   // commas and exclamation mark; none of it is read as a launcher setting.
                   o.camera.kind = CameraKind::Gst;
                   o.camera.gstDescription = "videotestsrc pattern=ball ! video/x-raw,width=320";
                 })},
        GoodCase{{"--camera=v4l2"}, With([](auto& o) {
                   // The bare kind name gets this device filled in by the parser. With a colon and
                   // nothing after it the line is refused, because the user began to name a device
                   // and did not.
                   o.camera.kind = CameraKind::V4l2, o.camera.devicePath = "/dev/video0";
                 })},
        GoodCase{{"--camera=v4l2:/dev/video2"}, With([](auto& o) {
                   o.camera.kind = CameraKind::V4l2, o.camera.devicePath = "/dev/video2";
                 })},
        GoodCase{{"--camera=file:clip.mkv"}, With([](auto& o) {
                   // The file kind has a path field of its own, so the raw path must stay at its
                   // default here.
                   o.camera.kind = CameraKind::File, o.camera.filePath = "clip.mkv";
                 })},
        GoodCase{{"--script=run.txt"}, With([](auto& o) { o.scriptPath = "run.txt"; })},
        GoodCase{{"--script", "-"}, With([](auto& o) { o.scriptPath = "-"; })},
        GoodCase{{"--script=a=b"}, With([](auto& o) { o.scriptPath = "a=b"; })},
        GoodCase{{"--help"}, With([](auto& o) { o.help = true; })},
        GoodCase{{"--stats"}, With([](auto& o) { o.stats = true; })},
        GoodCase{{"--record=out/frame-#.yuv"},
                 With([](auto& o) { o.recordPattern = "out/frame-#.yuv"; })},
        GoodCase{{"--record", "#"}, With([](auto& o) { o.recordPattern = "#"; })},
        // A # in a folder's name is the folder's; the file name's numbers the frames.
        GoodCase{{"--record=a#b/f#.raw"}, With([](auto& o) { o.recordPattern = "a#b/f#.raw"; })},
        GoodCase{{"--stats", "--record=/tmp/#", "--help"},
                 With([](auto& o) { o.stats = true, o.recordPattern = "/tmp/#", o.help = true; })},
        GoodCase{{"-h"}, With([](auto& o) { o.help = true; })},
        GoodCase{{"--version"}, With([](auto& o) { o.version = true; })},
        GoodCase{{"--zoom=1"}, With([](auto& o) { o.zoom = 1; })},
        GoodCase{{"--junit=out/run.xml", "--summary", "run.json"},
                 With([](auto& o) { o.junitPath = "out/run.xml", o.summaryPath = "run.json"; })},
        GoodCase{{"--push=http://127.0.0.1:9091", "--push-interval=5"}, With([](auto& o) {
                   // The interval is stored as a number of seconds. The two options are given
                   // together in this row, and each must reach its own field.
                   o.pushUrl = "http://127.0.0.1:9091", o.pushIntervalSeconds = 5;
                 })},
        GoodCase{{"--log-format=json"},
                 With([](auto& o) { o.logFormat = launcher::LogFormat::Json; })},
        GoodCase{{"--log-format=json", "--log-format=text"}, Defaults()},
        GoodCase{{"--zoom", "8"}, With([](auto& o) { o.zoom = 8; })},
        // Quiet by default: --debug=none is the default, --debug alone standard error.
        GoodCase{{"--debug=none"}, Defaults()},
        GoodCase{{"--debug=stderr"},
                 With([](auto& o) { o.debug = launcher::DebugTarget::StandardError; })},
        GoodCase{{"--debug"},
                 With([](auto& o) { o.debug = launcher::DebugTarget::StandardError; })},
        GoodCase{{"--screen=640x480"}, With([](auto& o) { o.screenGiven = true; })},
        GoodCase{{"--debug=out/debug.log"}, With([](auto& o) {
                   // A value other than the words none and stderr is taken as a file name, and
                   // both the target and the path are set.
                   o.debug = launcher::DebugTarget::File, o.debugPath = "out/debug.log";
                 })},
        GoodCase{{"--debug=./none"}, With([](auto& o) {
                   // Only the exact word none switches debugging off, so a file of that name can
                   // still be reached by writing a folder in front of it.
                   o.debug = launcher::DebugTarget::File, o.debugPath = "./none";
                 })},
        // The last --debug wins, and a file given earlier is forgotten.
        GoodCase{{"--debug=a.log", "--debug=none"}, Defaults()},
        // A later option of the same name wins, as in most GNU tools.
        GoodCase{{"--camera=null", "--camera=sim:fps=5"},
                 With([](auto& o) { o.camera.sim.framesPerSecond = 5; })},
        // The last --camera is the whole choice: an earlier one's settings are gone.
        GoodCase{{"--camera=sim:drop=3:lose=2", "--camera=sim:fps=5"},
                 With([](auto& o) { o.camera.sim.framesPerSecond = 5; })},
        GoodCase{{"--screen=800x600", "--stats", "--screen", "320x240"}, With([](auto& o) {
                   // The second --screen replaces both numbers of the first although it is spelled
                   // the other way, and --stats between them is kept: a later option overrides
                   // only its own name.
                   o.screenWidth = 320, o.screenHeight = 240, o.screenGiven = true, o.stats = true;
                 })},
        // "--" ends the options; nothing may follow it.
        GoodCase{{"--stats", "--"}, With([](auto& o) { o.stats = true; })},
        GoodCase{{"--"}, Defaults()},
        GoodCase{{"--display=headless", "--screen=320x240", "--camera=null", "--script=-"},
                 With([](auto& o) {
                   // Options for different parts of the record on one line: each must land in its
                   // own field without disturbing the others.
                   o.display = DisplayChoice::Headless, o.screenWidth = 320, o.screenHeight = 240,
                   o.screenGiven = true, o.camera.kind = CameraKind::Null, o.scriptPath = "-";
                 })}));

// A bad argument vector and words its one-line error must contain.
struct BadCase {
  // May hold good options beside the bad one, as in the rows that test what may follow "--" or
  // which of two errors is reported.
  std::vector<std::string> arguments;
  // Each string must occur somewhere in the message, in any order. The rest of the wording is free
  // to change without touching the table.
  std::vector<std::string> mentions;
};
// GoogleTest finds this function through the namespace of its argument, so it must stay beside
// BadCase. Without it a failing row would be listed as raw bytes.
void PrintTo(const BadCase& each, std::ostream* os) {
  *os << testing::PrintToString(each.arguments);
}

// A second fixture because its parameter type differs: a value-parameterised suite takes one
// parameter type, and BadCase holds expected words where GoodCase holds a record.
class BadOptions : public testing::TestWithParam<BadCase> {
 protected:
  void SetUp() override { platform::ResetPlatform(); }
};

TEST_P(BadOptions, AreRefusedWithAReasonNamingTheOption) {
  const auto& [arguments, mentions] = GetParam();
  LauncherOptions options;
  std::string error;
  // Stops here if the line was accepted, since there would then be no reason to search for the
  // expected words.
  ASSERT_FALSE(ParseLauncherOptions(arguments, &options, &error));
  // The reason must stay one line even when the user's text contains a line break. For the
  // argument 64x6, newline, 4, the message shows the break as the four characters \x0a, giving
  // 64x6\x0a4.
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  for (const std::string& word : mentions) {
    // Prints the missing words beside the whole message, and goes on to the next ones, so a single
    // run shows all that is missing from it.
    EXPECT_NE(error.find(word), std::string::npos) << "'" << word << "' not in: " << error;
  }
}

// A refused command line changes nothing the caller holds, and the caller
// need not ask why.
TEST(BadOptionsRecord, IsLeftAloneAndTheReasonIsOptional) {
  // Filled with values that differ both from the defaults and from the command lines below, so
  // that a write and a reset can each be told from no change.
  LauncherOptions options;
  options.screenWidth = 800;
  options.scriptPath = "kept.txt";
  // The two good options come before the bad one on purpose. A parser that wrote straight into the
  // caller's record would have stored 320 and new.txt before it reached --zoom=99, which is
  // outside 1..8. The null pointer checks that a refusal works with nowhere to put the reason.
  EXPECT_FALSE(ParseLauncherOptions({"--screen=320x240", "--script=new.txt", "--zoom=99"}, &options,
                                    nullptr));
  EXPECT_EQ(options.screenWidth, 800);
  EXPECT_EQ(options.scriptPath, "kept.txt");
  // The same record again, now with a good line. Success replaces the whole record instead of
  // adding to it: the width becomes 320, and the script path goes back to empty because this line
  // names none.
  EXPECT_TRUE(ParseLauncherOptions({"--screen=320x240"}, &options, nullptr));
  EXPECT_EQ(options.screenWidth, 320);
  EXPECT_EQ(options.scriptPath, "");
}

// Many rows miss a limit by one, such as 63 and 4097 for the screen or 0 and 9 for the zoom.
// Others check that a number too long for an integer is refused rather than wrapped, that a
// 500-letter option name is shortened with dots, and that a following option is not swallowed as a
// value, so --display --help lacks its value.
INSTANTIATE_TEST_SUITE_P(
    Table, BadOptions,
    testing::Values(
        BadCase{{"--colour=red"}, {"unknown option --colour"}},
        BadCase{{"--warm-up=-1"}, {"--warm-up", "0..100000"}},
        BadCase{{"--warm-up=100001"}, {"--warm-up", "0..100000"}},
        BadCase{{"--warm-up"}, {"--warm-up"}},
        BadCase{{"--check-region=1,2,0,4"}, {"--check-region", "X,Y,W,H"}},
        BadCase{{"--check-region=1,2,3"}, {"--check-region", "X,Y,W,H"}},
        BadCase{{"--camera=sim:startup=60001"}, {"startup must be a whole number 0..60000"}},
        BadCase{{"--camera=sim:freeze=x"}, {"freeze must be a whole number"}},
        BadCase{{"--displays=sdl"}, {"unknown option --displays"}},
        BadCase{{"-d"}, {"unexpected argument '-d'"}},
        BadCase{{"headless"}, {"unexpected argument 'headless'"}},
        BadCase{{"--", "headless"}, {"unexpected argument 'headless'", "only options"}},
        BadCase{{"--", "--stats"}, {"unexpected argument '--stats'"}},
        BadCase{{"--stats", "--", "--"}, {"unexpected argument '--'"}},
        BadCase{{"--help=yes"}, {"--help", "takes no value"}},
        BadCase{{"--version=2"}, {"--version", "takes no value"}},
        BadCase{{"-hv"}, {"unexpected argument '-hv'"}},
        BadCase{{"--zoom=0"}, {"--zoom=0", "1..8"}}, BadCase{{"--zoom=9"}, {"--zoom=9", "1..8"}},
        BadCase{{"--zoom=2x"}, {"--zoom=2x", "1..8"}}, BadCase{{"--zoom=-1"}, {"--zoom=-1"}},
        BadCase{{"--zoom"}, {"--zoom needs a value"}},
        BadCase{{"--junit=run.txt"}, {"--junit=run.txt", "ending in .xml"}},
        BadCase{{"--junit=.xml"}, {"--junit=.xml", "ending in .xml"}},
        BadCase{{"--summary=run.xml"}, {"--summary=run.xml", "ending in .json"}},
        BadCase{{"--push=ftp://gw:21"}, {"--push=ftp://gw:21", "http:// or https://"}},
        BadCase{{"--push=http:///metrics"}, {"--push=http:///metrics", "Pushgateway"}},
        BadCase{{"--push=http://gw 9091"}, {"--push=http://gw 9091", "Pushgateway"}},
        BadCase{{"--push="}, {"--push=", "Pushgateway"}},
        BadCase{{"--push=gw"}, {"--push=gw", "Pushgateway"}},
        BadCase{{"--push=http://gw\x01:9091"}, {"--push=", "Pushgateway"}},
        BadCase{{"--push-interval=0"}, {"--push-interval=0", "1..86400"}},
        BadCase{{"--push-interval=1.5"}, {"--push-interval=1.5", "1..86400"}},
        BadCase{{"--log-format=xml"}, {"--log-format=xml", "text or json"}},
        BadCase{{"--display=x11"}, {"--display=x11", "sdl or headless"}},
        BadCase{{"--display="}, {"--display=", "sdl or headless"}},
        BadCase{{"--display"}, {"--display needs a value"}},
        BadCase{{"--display", "--help"}, {"--display needs a value"}},
        BadCase{{"--screen=640"}, {"--screen=640", "WxH"}},
        BadCase{{"--screen=0x480"}, {"--screen=0x480", "64..4096", "got 0"}},
        BadCase{{"--screen=640x0"}, {"--screen=640x0", "got 0"}},
        BadCase{{"--screen=-640x480"}, {"--screen=-640x480", "got -640"}},
        BadCase{{"--screen=63x480"}, {"got 63"}}, BadCase{{"--screen=640x4097"}, {"got 4097"}},
        BadCase{{"--screen=99999999999999999999x480"}, {"--screen=", "WxH"}},
        BadCase{{"--screen=wide x tall"}, {"WxH"}}, BadCase{{"--screen=640x480x2"}, {"WxH"}},
        BadCase{{"--screen=64x6\n4"}, {"--screen=64x6\\x0a4", "WxH"}},
        BadCase{{"--" + std::string(500, 'z')}, {"unknown option --zzz", "..."}},
        BadCase{{"--screen= 640x480"}, {"WxH"}}, BadCase{{"--screen=640X480"}, {"WxH"}},
        BadCase{{"--screen=+640x480"}, {"WxH"}},
        BadCase{{"--camera=webcam"},
                {"--camera=webcam",
                 "sim[:fps=N][:drop=N][:lose=N][:freeze=N][:black=N][:startup=MS], null, "
                 "raw:PATH[:WxH[:fps=N][:range=limited|full]] or none"}},
        BadCase{{"--camera=simulated"}, {"--camera=simulated"}},
        BadCase{{"--camera=sim:"}, {"unknown sim setting ''"}},
        BadCase{
            {"--camera=sim:speed=3"},
            {"unknown sim setting 'speed=3'", "(known: fps, drop, lose, freeze, black, startup)"}},
        BadCase{{"--camera=sim:lose=-1"}, {"lose must be a whole number 0..1000000, got '-1'"}},
        BadCase{{"--camera=sim:lose=1000001"}, {"lose must be"}},
        BadCase{{"--camera=sim:lose=2:fps=1:lose=3"}, {"sim setting lose given twice"}},
        BadCase{{"--camera=sim:fps"}, {"unknown sim setting 'fps'"}},
        BadCase{{"--camera=sim:fps=-1"}, {"fps must be a whole number 0..1000, got '-1'"}},
        BadCase{{"--camera=sim:fps=1001"}, {"got '1001'"}},
        BadCase{{"--camera=sim:fps=ten"}, {"got 'ten'"}},
        BadCase{{"--camera=sim:fps="}, {"got ''"}},
        BadCase{{"--camera=sim:drop=-2"}, {"drop must be a whole number 0..1000000"}},
        BadCase{{"--camera=sim:drop=1000001"}, {"drop must be"}},
        BadCase{{"--camera=sim:fps=5:fps=6"}, {"fps given twice"}},
        BadCase{{"--camera=sim:fps=5:"}, {"unknown sim setting ''"}},
        BadCase{{"--camera=null:fps=5"}, {"--camera=null:fps=5", "null takes no settings"}},
        BadCase{{"--camera=none:x"}, {"--camera=none:x"}},
        BadCase{{"--camera=raw:"}, {"raw needs a file"}},
        BadCase{{"--camera=raw"}, {"--camera=raw"}},
        BadCase{{"--camera=raw:clip.yuv:641x480"}, {"frame size 641x480 must be an even width"}},
        BadCase{{"--camera=raw:clip.yuv:0x480"}, {"frame size 0x480"}},
        BadCase{{"--camera=raw:clip.yuv:640x9000"}, {"2..8192", "1..8192"}},
        BadCase{{"--camera=raw:clip.yuv:fps=30"}, {"fps and range need a frame size"}},
        BadCase{{"--camera=raw:clip.yuv:range=full"}, {"fps and range need a frame size"}},
        // After a size every part is a setting, known or named as unknown.
        BadCase{{"--camera=raw:clip.yuv:320x240:foo=1"},
                {"unknown raw setting 'foo=1' (known: fps, range)"}},
        BadCase{{"--camera=raw:clip.yuv:320x240:fps=5:junk"}, {"unknown raw setting 'junk'"}},
        BadCase{{"--camera=raw:clip.yuv:320x240:"}, {"unknown raw setting ''"}},
        // A size written with a capital X is refused as a size, as --screen refuses it.
        BadCase{{"--camera=raw:clip.yuv:320X240"}, {"frame size 320X240", "small x"}},
        BadCase{{"--camera=raw:clip.yuv:99999999999999999999x2"}, {"frame size", "2..8192"}},
        BadCase{{"--camera=raw:bars.yuv:320x240:fps=30:fps=20"}, {"raw setting fps given twice"}},
        BadCase{{"--camera=raw:bars.yuv:320x240:range=full:fps=3:range=limited"},
                {"raw setting range given twice"}},
        BadCase{{"--camera=raw:clip.yuv:640x480:fps=2000"},
                {"fps must be a whole number 0..1000, got '2000'"}},
        BadCase{{"--camera=raw:clip.yuv:640x480:range=tv"},
                {"range must be limited or full, got 'tv'"}},
        BadCase{{"--camera=raw::640x480"}, {"raw needs a file"}},
        BadCase{{"--camera=gst:"}, {"gst needs a GStreamer source"}},
        BadCase{{"--camera=gst:  "}, {"gst needs a GStreamer source"}},
        BadCase{{"--camera=v4l2:"}, {"v4l2 needs a device"}},
        BadCase{{"--camera=file:"}, {"file needs a path"}},
        BadCase{{"--camera=webcam"}, {"gst:DESCRIPTION, v4l2[:DEVICE] or file:PATH"}},
        BadCase{{"--script="}, {"--script=", "expected a file"}},
        BadCase{{"--script"}, {"--script needs a value"}},
        BadCase{{"--stats=1"}, {"--stats", "takes no value"}},
        BadCase{{"--record=out/frame.yuv"},
                {"--record=out/frame.yuv", "no # to number the frames"}},
        BadCase{{"--record=out#/frame.yuv"}, {"--record=out#/frame.yuv", "no #"}},
        BadCase{{"--record=out/"}, {"no #"}},
        BadCase{{"--record="}, {"--record=", "expected a file name pattern"}},
        BadCase{{"--record"}, {"--record needs a value"}},
        // The first bad argument is the one reported.
        BadCase{{"--screen=1x1", "--bogus"}, {"--screen=1x1"}}));

// Each kind is one row, found by its kind, and no two rows share a prefix.
TEST(CameraKinds, EachKindHasOneRowWithItsOwnPrefix) {
  // The loop below relies on this being a view of the one table, not a copy, because it compares
  // the addresses of rows.
  const auto kinds = launcher::CameraKinds();
  for (const launcher::CameraKindRow& row : kinds) {
    // Compares addresses, not contents, so the lookup must return this very row. Two rows of the
    // same kind would fail here too: the lookup can return only one of them for that kind, and the
    // other would not match.
    EXPECT_EQ(&launcher::FindCameraKind(row.kind), &row) << row.prefix;
    // The count includes the row itself, so 1 means that no other row has the same prefix. Only
    // equal prefixes are caught, not one that begins another.
    EXPECT_EQ(std::count_if(kinds.begin(), kinds.end(),
                            [&](const auto& other) { return other.prefix == row.prefix; }),
              1)
        << row.prefix;
    // Both functions must be set in the table, so a new kind cannot be added with only its parsing
    // or only its activation filled in.
    EXPECT_TRUE(row.parse && row.activate) << row.prefix;
  }
  // One for each kind the tables above use: sim, null, none, raw, gst, v4l2 and file. The loop
  // cannot notice a row that is absent, so this count does; adding a kind means raising it.
  EXPECT_EQ(kinds.size(), 7U);
}

// The help for script commands is passed in as an argument, so the usage text can be searched for
// options and commands alike.
TEST(LauncherUsage, ListsEveryOptionAndCommand) {
  const std::string usage = launcher::LauncherUsage(launcher::ScriptCommandsHelp());
  // The list is written out by hand and not derived from the parser's tables, so a new option or
  // command is checked here only once its words are added.
  for (const char* word : {"--display=sdl|headless",
                           "--screen=WxH",
                           "64..4096",
                           "--camera=",
                           "sim[:fps=N][:drop=N]",
                           "raw:PATH",
                           "none",
                           "raw:PATH[:WxH[:fps=N][:range=limited|full]]",
                           "range=limited",
                           "default full",
                           "lose=N",
                           "default 30",
                           "up to 8192",
                           "keeps its last value",
                           "-- ends the options",
                           "gst:DESCRIPTION",
                           "v4l2[:DEVICE]",
                           "file:PATH",
                           "--script=PATH|-",
                           "--help",
                           "-h,",
                           "--version",
                           "--zoom=N",
                           "--debug[=stderr|none|PATH]",
                           "--stats",
                           "--record=PATTERN",
                           "key K",
                           "click X Y",
                           "frames N",
                           "sleep MS",
                           "screenshot PATH",
                           "close",
                           "stats "}) {
    // Expects rather than asserts, so one run names all the words that are absent.
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
  // The text ends its own last line, so a caller can print it without adding a line break.
  EXPECT_EQ(usage.back(), '\n');
}

// Every message that lists the camera kinds lists them as --help does: each
// kind with its whole syntax, all its settings.
TEST(LauncherUsage, TheListOfCameraKindsIsTheOneInTheHelp) {
  // Made exactly as in the test above, so both look at the same help text.
  const std::string usage = launcher::LauncherUsage(launcher::ScriptCommandsHelp());
  launcher::LauncherOptions options;
  std::string error;
  // An unknown kind is what makes the parser list the kinds it has. The assertion stops the test
  // if the line is accepted, as there would be no message to search.
  ASSERT_FALSE(launcher::ParseLauncherOptions({"--camera=webcam"}, &options, &error));
  for (const launcher::CameraKindRow& row : launcher::CameraKinds()) {
    // The words come from the table's own row, not from a copy in the test, so changing a kind's
    // syntax there needs no change here, but both the help and the error message must follow it.
    EXPECT_NE(usage.find(row.usage), std::string::npos) << row.usage;
    EXPECT_NE(error.find(row.usage), std::string::npos) << row.usage << " not in: " << error;
  }
}

}  // namespace

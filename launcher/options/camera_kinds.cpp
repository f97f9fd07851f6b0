// The kinds of camera that can answer as "CXM1:", as one table: each kind's
// prefix, its usage, the parser of its settings and its activation, holding
// the drivers' own option records.
#include "options/camera_kinds.h"

#include <gst_camera/gst_camera.h>

#include <report_failure.h>

#include <vector>

#include "base/hide_passwords.h"
#include "options/text_numbers.h"

namespace launcher {
namespace {

// Column of a kind's usage in --help, and of the lines that wrap under it.
constexpr std::string_view HELP_USAGE_INDENT = "                             ";
constexpr std::string_view HELP_TEXT_INDENT = "                                 ";

// One name=value setting of a kind, read into the choice.
struct CameraSetting {
  // Matched letter for letter, case included, against the text before '=', and also the word that
  // error messages list as known.
  std::string_view name;
  // Gets just the text after the first '='. On false it has filled in error, and the whole camera
  // value is refused.
  bool (*parse)(std::string_view value, CameraChoice& camera, std::string* error);
};

// Joins the names in table order, so for raw an error ends with "(known: fps, range)".
std::string KnownSettings(std::span<const CameraSetting> settings) {
  std::string names;
  for (const CameraSetting& setting : settings) {
    names += (names.empty() ? "" : ", ") + std::string(setting.name);
  }
  return names;
}

// The range is checked on the number as parsed, before it is narrowed to int, so the cast cannot
// change it. On failure target keeps the value it had. Both ends are allowed: 0 and most itself
// pass.
bool ReadWholeSetting(std::string_view name, std::string_view value, int most, int& target,
                      std::string* error) {
  const auto number = ParseWholeNumber(value);
  if (!number || *number < 0 || *number > most) {
    return platform::ReportFailure(error, std::string(name) + " must be a whole number 0.." +
                                              std::to_string(most) + ", got '" +
                                              std::string(value) + "'");
  }
  target = static_cast<int>(*number);
  return true;
}

// Reads name=value against the kind's settings; each at most once (seen
// holds one flag per setting).
bool ReadSetting(std::string_view kind, std::string_view setting,
                 std::span<const CameraSetting> settings, bool* seen, CameraChoice& camera,
                 std::string* error) {
  // Split at the first '=', so "fps=3=0" has the name fps and the value "3=0", which the setting's
  // own parser then judges. Without an '=' the name is the whole text, but the loop below does not
  // run and the setting is reported as unknown.
  const auto equals = setting.find('=');
  const std::string_view name = setting.substr(0, equals);
  for (std::size_t index = 0; equals != std::string_view::npos && index < settings.size();
       ++index) {
    if (settings[index].name != name) {
      continue;
    }
    // A repeat is refused rather than letting the later value win, so "fps=10:fps=20" is an error
    // even though each half is good.
    if (seen[index]) {
      return platform::ReportFailure(
          error, std::string(kind) + " setting " + std::string(name) + " given twice");
    }
    seen[index] = true;
    return settings[index].parse(setting.substr(equals + 1), camera, error);
  }
  // Reached by an unknown name, by a word without '=', and by an empty setting such as the one
  // after the colon in "sim:".
  return platform::ReportFailure(error, "unknown " + std::string(kind) + " setting '" +
                                            std::string(setting) +
                                            "' (known: " + KnownSettings(settings) + ")");
}

// The order of the rows is the order of the names in error messages, and a row's index is also its
// index in the caller's seen flags. Each row writes one field of camera.sim, and a setting that is
// not given leaves that field at its default.
constexpr CameraSetting SIM_SETTINGS[] = {
    {"fps",
     [](std::string_view value, CameraChoice& camera, std::string* error) {
       return ReadWholeSetting("fps", value, OPTION_FPS_MAX, camera.sim.framesPerSecond, error);
     }},
    {"drop",
     [](std::string_view value, CameraChoice& camera, std::string* error) {
       return ReadWholeSetting("drop", value, OPTION_DROP_MAX, camera.sim.dropEvery, error);
     }},
    {"lose",
     [](std::string_view value, CameraChoice& camera, std::string* error) {
       return ReadWholeSetting("lose", value, OPTION_DROP_MAX, camera.sim.loseEvery, error);
     }},
    {"freeze",
     [](std::string_view value, CameraChoice& camera, std::string* error) {
       return ReadWholeSetting("freeze", value, OPTION_DROP_MAX, camera.sim.freezeEvery, error);
     }},
    {"black",
     [](std::string_view value, CameraChoice& camera, std::string* error) {
       return ReadWholeSetting("black", value, OPTION_DROP_MAX, camera.sim.blackEvery, error);
     }},
    {"startup",
     [](std::string_view value, CameraChoice& camera, std::string* error) {
       return ReadWholeSetting("startup", value, OPTION_STARTUP_MAX_MS, camera.sim.startupMs,
                               error);
     }},
};

// These follow the frame size in a raw value. ParseRaw also uses the names to recognise settings
// given without a size, so a row added here is refused there too, while the message it gives names
// only fps and range.
constexpr CameraSetting RAW_SETTINGS[] = {
    {"fps",
     [](std::string_view value, CameraChoice& camera, std::string* error) {
       return ReadWholeSetting("fps", value, OPTION_FPS_MAX, camera.raw.framesPerSecond, error);
     }},
    {"range",
     [](std::string_view value, CameraChoice& camera, std::string* error) {
       // Only these two lower-case words pass. Anything else is refused here, so the comparison
       // below can take "not limited" to mean full.
       if (value != "limited" && value != "full") {
         return platform::ReportFailure(
             error, "range must be limited or full, got '" + std::string(value) + "'");
       }
       camera.raw.limitedRange = value == "limited";
       return true;
     }},
};

// "sim" alone, or ":"-separated settings after it.
bool ParseSim(bool hasRest, std::string_view rest, CameraChoice& camera, std::string* error) {
  // One flag per table row, sized from the table itself, so adding a setting cannot leave the
  // flags too short.
  bool seen[std::size(SIM_SETTINGS)] = {};
  // For "sim:fps=30:drop=5" the first pass reads "fps=30" and leaves "drop=5"; the second finds no
  // colon, reads it and ends the loop. The flag, not an empty rest, ends the loop: "sim:" and a
  // trailing colon still go through ReadSetting with empty text and are refused.
  while (hasRest) {
    const auto colon = rest.find(':');
    if (!ReadSetting("sim", rest.substr(0, colon), SIM_SETTINGS, seen, camera, error)) {
      return false;
    }
    hasRest = colon != std::string_view::npos;
    rest = hasRest ? rest.substr(colon + 1) : std::string_view();
  }
  return true;
}

// A part of a raw value that reads as name=value: a lower-case word, '=',
// and no folder separator (which only a path has).
bool LooksLikeSetting(std::string_view part) {
  // Needs at least one letter before the '=', so "=x" is taken as part of a path. The value is not
  // looked at, except for a '/'.
  const auto equals = part.find('=');
  if (equals == 0 || equals == std::string_view::npos || part.find('/') != std::string_view::npos) {
    return false;
  }
  for (char c : part.substr(0, equals)) {
    if (c < 'a' || c > 'z') {
      return false;
    }
  }
  return true;
}

// Digits, an x (either case), digits: meant as a frame size, good or not.
bool LooksLikeSize(std::string_view part) {
  // Decides only what was meant: "0x10" and "640X480" both count as sizes here, and ReadRawSize
  // then refuses them with a message about sizes instead of their silently becoming part of the
  // path. "1x2x3" is no size, because what follows the first x is not all digits.
  const auto cross = part.find_first_of("xX");
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return cross != std::string_view::npos && digits(part.substr(0, cross)) &&
         digits(part.substr(cross + 1));
}

bool ReadRawSize(std::string_view size, RawCameraOptions& raw, std::string* error) {
  // Looks for the small x only. A capital X gets this far because LooksLikeSize accepts it, and is
  // then told what to write instead.
  const auto cross = size.find('x');
  const long long most = RAW_FRAME_MAX_SIDE;
  const std::string bounds =
      "an even width 2.." + std::to_string(most) + " and a height 1.." + std::to_string(most);
  if (cross == std::string_view::npos) {
    return platform::ReportFailure(
        error, "frame size " + std::string(size) + " must be WxH with a small x, " + bounds);
  }
  const auto width = ParseWholeNumber(size.substr(0, cross));
  const auto height = ParseWholeNumber(size.substr(cross + 1));
  // Both numbers must have been read before either is compared. The width must be even because in
  // YUV 4:2:2 two neighbouring pixels share their colour samples. With the limits checked here,
  // the casts below cannot meet a negative number.
  if (!width || !height || *width < 2 || *width % 2 != 0 || *width > most || *height < 1 ||
      *height > most) {
    return platform::ReportFailure(error, "frame size " + std::string(size) + " must be " + bounds);
  }
  raw.width = static_cast<std::uint32_t>(*width);
  raw.height = static_cast<std::uint32_t>(*height);
  return true;
}

// The index of the rightmost part that is meant as a frame size, or
// npos. The first part is always the path's, and so is every part up to the
// last that holds a '/', which no setting has.
std::size_t FindSizePart(const std::vector<std::string_view>& parts) {
  // The test comes before the decrement, so the body sees the last index down to 1 and never 0; a
  // single part skips the loop. In "a:2x2:640x480:fps=5" it passes over "fps=5" and returns 2,
  // which leaves "a:2x2" as the path.
  for (std::size_t index = parts.size(); index-- > 1;) {
    if (LooksLikeSize(parts[index])) {
      return index;
    }
    // A '/' shows that this part still belongs to the path, so no size can stand before it:
    // "a:640x480:b/c" is a path throughout. The size test comes first, but a size holds only
    // digits and an x, so the two never compete.
    if (parts[index].find('/') != std::string_view::npos) {
      break;
    }
  }
  return std::string_view::npos;
}

// The parts are views into the caller's text, not copies; ParseRaw depends on that to work out
// where the size starts. Empty parts are kept, so "a::b" gives three, and empty text gives one
// empty part: the result is never empty.
std::vector<std::string_view> SplitParts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (auto colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':')) {
    parts.push_back(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  parts.push_back(text);
  return parts;
}

// "PATH[:WxH[:SETTING]...]": the rightmost part meant as a size splits the
// path (before it, colons and all) from the settings (after it). Without a
// size there are no settings, so a path whose last part merely looks like
// one (a:b=c) keeps its colons.
bool ParseRaw(bool hasRest, std::string_view rest, CameraChoice& camera, std::string* error) {
  const std::string usage = "raw:PATH[:WxH[:fps=N][:range=limited|full]]";
  const std::vector<std::string_view> parts = SplitParts(rest);
  const std::size_t size = FindSizePart(parts);
  // Filled in place of the caller's choice, so a value that fails half way leaves camera as it
  // was.
  CameraChoice read;
  if (size == std::string_view::npos) {
    // Goes back from the end over the parts that look like settings and refuses if one has a name
    // raw knows. "clip.yuv:fps=30" is an error, while "a:b=c" passes, as b is no setting. It stops
    // at the first part that does not look like one, and never tests the first part.
    for (std::size_t index = parts.size(); index-- > 1 && LooksLikeSetting(parts[index]);) {
      for (const CameraSetting& setting : RAW_SETTINGS) {
        // The '=' belongs to the comparison, so a longer word that merely begins with fps is not
        // mistaken for it.
        if (parts[index].starts_with(std::string(setting.name) + "=")) {
          return platform::ReportFailure(error, "fps and range need a frame size: " + usage);
        }
      }
    }
    read.raw.path = rest;
  } else {
    if (!ReadRawSize(parts[size], read.raw, error)) {
      return false;
    }
    bool seen[std::size(RAW_SETTINGS)] = {};
    // Everything after the size must be a setting. An empty part, as a trailing colon leaves, is
    // refused as an unknown one.
    for (std::size_t index = size + 1; index < parts.size(); ++index) {
      if (!ReadSetting("raw", parts[index], RAW_SETTINGS, seen, read, error)) {
        return false;
      }
    }
    // The path's own colons are the ones before the size.
    const std::size_t pathBytes = static_cast<std::size_t>(parts[size].data() - rest.data()) - 1;
    // The size is a view into rest, so the distance between the two starts is its offset, less one
    // for the colon before it. In "a:b:640x480" the size starts at 4, which leaves 3 bytes: "a:b".
    // The size is never the first part, so the offset is at least 1 and the subtraction cannot
    // wrap.
    read.raw.path = rest.substr(0, pathBytes);
  }
  // Tested last, for both branches: "raw" and "raw:" leave an empty path, and so does
  // "raw::640x480", whose size starts at offset 1. A bad size or setting is therefore reported
  // before a missing path.
  if (!hasRest || read.raw.path.empty()) {
    return platform::ReportFailure(error, "raw needs a file: " + usage);
  }
  // Only the raw record is handed over; the kind, which the caller has already set in camera, must
  // not be overwritten by the default one in read.
  camera.raw = std::move(read.raw);
  return true;
}

// A kind that takes no settings: its name alone.
bool ParseBare(std::string_view kind, bool hasRest, std::string_view rest, std::string* error) {
  // The colon alone is enough to be refused: "null:" fails although nothing follows it.
  if (hasRest) {
    return platform::ReportFailure(
        error, std::string(kind) + " takes no settings, got '" + std::string(rest) + "'");
  }
  return true;
}

bool ParseGst(bool hasRest, std::string_view rest, CameraChoice& camera, std::string* error) {
  // Spaces and tabs alone count as no description. Anything else is taken whole, colons included,
  // and its syntax is not checked at this point.
  if (!hasRest || rest.find_first_not_of(" \t") == std::string_view::npos) {
    return platform::ReportFailure(
        error, "gst needs a GStreamer source: gst:DESCRIPTION, e.g. gst:videotestsrc");
  }
  camera.gstDescription = rest;
  return true;
}

bool ParseV4l2(bool hasRest, std::string_view rest, CameraChoice& camera, std::string* error) {
  // "v4l2" alone means the default device, but "v4l2:" is refused, as a device was announced and
  // not given. The rest is kept as it stands, so "v4l2:/dev/video2" chooses /dev/video2.
  if (hasRest && rest.empty()) {
    return platform::ReportFailure(error, "v4l2 needs a device: v4l2[:DEVICE]");
  }
  camera.devicePath = hasRest ? std::string(rest) : OPTION_V4L2_DEFAULT_DEVICE;
  return true;
}

bool ParseFile(bool, std::string_view rest, CameraChoice& camera, std::string* error) {
  // Whether there was a colon does not matter here: "file" and "file:" both arrive with an empty
  // rest and get the same message.
  if (rest.empty()) {
    return platform::ReportFailure(error, "file needs a path: file:PATH");
  }
  camera.filePath = rest;
  return true;
}

// Each of these starts GStreamer itself, so only the sources that need it do.
bool ActivateGst(const CameraChoice& camera, std::string* error) {
  return ActivateGstCamera(camera.gstDescription, error);
}
bool ActivateV4l2(const CameraChoice& camera, std::string* error) {
  return ActivateV4l2Camera(camera.devicePath, error);
}
bool ActivateFile(const CameraChoice& camera, std::string* error) {
  return ActivateFileCamera(camera.filePath, error);
}

// What each kind's entry in --help says under its usage, one line each.
std::vector<std::string> SimHelp() {
  // The limits and the default rate are taken from the constants and from a default-constructed
  // options record, so the help follows when they change. Each element is one printed line, broken
  // by hand.
  const std::string most = std::to_string(OPTION_DROP_MAX);
  return {"simulated sensor (the default): fps=N 0.." + std::to_string(OPTION_FPS_MAX) + ",",
          "default " + std::to_string(SimCameraOptions{}.framesPerSecond) +
              ", 0 = unpaced; drop=N makes every Nth",
          "read deliver nothing; lose=N makes the sensor",
          "lose every Nth frame before the driver sees it;",
          "freeze=N repeats the picture before every Nth",
          "frame; black=N makes every Nth frame black",
          "(each 0.." + most + ", default 0 = never);",
          "startup=MS delays the first frame after each",
          "start of capture (0.." + std::to_string(OPTION_STARTUP_MAX_MS) + ", default 0)"};
}

std::vector<std::string> RawHelp() {
  const std::string side = std::to_string(RAW_FRAME_MAX_SIDE);
  return {"replays the file: without a size its bytes",
          "as they stand, looping; with one, whole WxH",
          "YUV 4:2:2 frames (W even, sides up to " + side + ")",
          "scaled to the frame size; fps paces them",
          "(default unpaced); range=limited expands 16-235",
          "video levels to full range (default full)"};
}

}  // namespace

// Outside the unnamed namespace, unlike its neighbours, so that other source files can link to it.
std::string Ordinal(long long number) {
  const long long tens = number % 100;
  const long long ones = number % 10;
  const char* suffix = "th";
  // The numbers ending in 11 to 13 keep "th" whatever their last digit: 12 gives 12th and 111
  // gives 111th, while 21 gives 21st and 102 gives 102nd.
  if (tens < 11 || tens > 13) {
    suffix = ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th";
  }
  return std::to_string(number) + suffix;
}

namespace {

// How the run report names a sim: its pace and what it loses on purpose.
std::string DescribeSim(const CameraChoice& camera) {
  // Only what differs from an undisturbed sensor is named, as 0 means never. With fps=30 and
  // drop=5 the text is "sim (30 fps, every 5th read dropped)".
  const SimCameraOptions& sim = camera.sim;
  std::string text = sim.framesPerSecond > 0 ? std::to_string(sim.framesPerSecond) + " fps"
                                             : std::string("unpaced");
  if (sim.dropEvery > 0) {
    text += ", every " + Ordinal(sim.dropEvery) + " read dropped";
  }
  if (sim.loseEvery > 0) {
    text += ", every " + Ordinal(sim.loseEvery) + " frame lost";
  }
  if (sim.freezeEvery > 0) {
    text += ", every " + std::to_string(sim.freezeEvery) + "th frame repeated";
  }
  if (sim.blackEvery > 0) {
    text += ", every " + std::to_string(sim.blackEvery) + "th frame black";
  }
  if (sim.startupMs > 0) {
    text += ", first frame " + std::to_string(sim.startupMs) + " ms late";
  }
  return "sim (" + text + ")";
}

// In the order --help and the list of kinds give them.
constexpr CameraKindRow CAMERA_KINDS[] = {
    {.kind = CameraKind::Sim,
     .prefix = "sim",
     .usage = "sim[:fps=N][:drop=N][:lose=N][:freeze=N][:black=N][:startup=MS]",
     .parse = ParseSim,
     .activate = [](const CameraChoice& camera,
                    std::string* error) { return ActivateSimCamera(camera.sim, error); },
     .help = SimHelp,
     .describe = DescribeSim},
    {.kind = CameraKind::Null,
     .prefix = "null",
     .usage = "null",
     .parse = [](bool hasRest, std::string_view rest, CameraChoice&,
                 std::string* error) { return ParseBare("null", hasRest, rest, error); },
     .activate = [](const CameraChoice&, std::string* error) { return ActivateNullCamera(error); },
     .help = [] { return std::vector<std::string>{"accepts every request, delivers nothing"}; },
     .describe = [](const CameraChoice&) { return std::string("null (delivers nothing)"); }},
    {.kind = CameraKind::Raw,
     .prefix = "raw",
     .usage = "raw:PATH[:WxH[:fps=N][:range=limited|full]]",
     .parse = ParseRaw,
     .activate = [](const CameraChoice& camera,
                    std::string* error) { return ActivateRawCamera(camera.raw, error); },
     .help = RawHelp,
     .reads = [](const CameraChoice& camera) { return camera.raw.path; }},
    {.kind = CameraKind::None,
     .prefix = "none",
     .usage = "none",
     .parse = [](bool hasRest, std::string_view rest, CameraChoice&,
                 std::string* error) { return ParseBare("none", hasRest, rest, error); },
     .activate = [](const CameraChoice&, std::string*) { return true; },
     .help = [] { return std::vector<std::string>{"no camera device at all"}; }},
    {.kind = CameraKind::Gst,
     .prefix = "gst",
     .usage = "gst:DESCRIPTION",
     .parse = ParseGst,
     .activate = ActivateGst,
     .help =
         [] {
           return std::vector<std::string>{"a GStreamer source in gst-launch-1.0 syntax,",
                                           "e.g. 'gst:videotestsrc pattern=ball'"};
         },
     // Every place that shows the source shows this: an RTSP password stays out.
     .reads = [](const CameraChoice& camera) { return HidePasswords(camera.gstDescription); },
     .real = true},
    {.kind = CameraKind::V4l2,
     .prefix = "v4l2",
     .usage = "v4l2[:DEVICE]",
     .parse = ParseV4l2,
     .activate = ActivateV4l2,
     .help =
         [] {
           return std::vector<std::string>{"a V4L2 camera (default " +
                                           std::string(OPTION_V4L2_DEFAULT_DEVICE) + ")"};
         },
     .reads = [](const CameraChoice& camera) { return camera.devicePath; },
     .real = true},
    {.kind = CameraKind::File,
     .prefix = "file",
     .usage = "file:PATH",
     .parse = ParseFile,
     .activate = ActivateFile,
     .help = [] { return std::vector<std::string>{"a video or image file, looping"}; },
     .reads = [](const CameraChoice& camera) { return camera.filePath; },
     .real = true},
};

// "a, b or c", each kind's whole syntax as --help gives it.
std::string ListOfUsages(bool real) {
  // Holds each usage back in last until the next one comes, so the final one can be joined with
  // "or". For the real kinds, list ends as "gst:DESCRIPTION, v4l2[:DEVICE]" and last as
  // "file:PATH". With a single match list stays empty and that usage is returned alone.
  std::string list;
  std::string_view last;
  for (const CameraKindRow& row : CAMERA_KINDS) {
    if (row.real != real) {
      continue;
    }
    if (!last.empty()) {
      list += (list.empty() ? "" : ", ") + std::string(last);
    }
    last = row.usage;
  }
  return list.empty() ? std::string(last) : list + " or " + std::string(last);
}

}  // namespace

// The table is constant and lives as long as the program, so callers may keep the span and
// references to its rows.
std::span<const CameraKindRow> CameraKinds() { return CAMERA_KINDS; }

const CameraKindRow& FindCameraKind(CameraKind kind) {
  for (const CameraKindRow& row : CAMERA_KINDS) {
    if (row.kind == kind) {
      return row;
    }
  }
  return CAMERA_KINDS[0];  // unreachable: every kind has its row
}

// The first colon ends the prefix and later ones are left to the kind's parser: "raw:a:b" is kind
// raw with the rest "a:b". The prefix must match a row exactly, and *camera is written only once
// the whole value has been accepted.
bool ParseCameraChoice(std::string_view value, CameraChoice* camera, std::string* error) {
  const auto colon = value.find(':');
  const std::string_view prefix = value.substr(0, colon);
  for (const CameraKindRow& row : CAMERA_KINDS) {
    if (row.prefix != prefix) {
      continue;
    }
    CameraChoice parsed;
    // Set before the parser runs; the parsers fill in their own kind's fields and leave this one
    // alone.
    parsed.kind = row.kind;
    const bool hasRest = colon != std::string_view::npos;
    // Whether a colon was there is passed separately from the text after it, since an empty rest
    // alone could not tell "v4l2" from "v4l2:".
    if (!row.parse(hasRest, hasRest ? value.substr(colon + 1) : std::string_view(), parsed,
                   error)) {
      return false;
    }
    *camera = std::move(parsed);
    return true;
  }
  // No row had this prefix. A known prefix with bad settings has already returned above with its
  // parser's own message.
  return platform::ReportFailure(
      error, "expected " + ListOfUsages(false) + ", or a real source: " + ListOfUsages(true));
}

std::string CameraKindsHelp() {
  std::string help;
  for (const CameraKindRow& row : CAMERA_KINDS) {
    const std::vector<std::string> lines = row.help();
    help += std::string(HELP_USAGE_INDENT) + std::string(row.usage);
    // A short usage keeps its first line beside it.
    std::size_t index = 0;
    // Padding to ten columns lines up the text of the short kinds and leaves at least two spaces:
    // "null" gets six. The limit of 8 also keeps the unsigned subtraction from wrapping;
    // "file:PATH", at nine characters, already puts its help on the next line.
    if (row.usage.size() <= 8 && !lines.empty()) {
      help += std::string(10 - row.usage.size(), ' ') + lines[0];
      index = 1;
    }
    help += "\n";
    for (; index < lines.size(); ++index) {
      help += std::string(HELP_TEXT_INDENT) + lines[index] + "\n";
    }
  }
  return help;
}

// The name says what the camera reads, not how it is set: "sim:fps=10" is just "sim", and a raw
// file appears without its size or rate. A gst description comes through its row with passwords
// hidden, so callers should use this rather than gstDescription for anything that is shown.
std::string CameraSourceName(const CameraChoice& camera) {
  const CameraKindRow& row = FindCameraKind(camera.kind);
  return row.reads ? std::string(row.prefix) + ":" + row.reads(camera) : std::string(row.prefix);
}

std::string DescribeCamera(const CameraChoice& camera) {
  const CameraKindRow& row = FindCameraKind(camera.kind);
  // Rows without a describe function fall back to the source name, so a kind can be added without
  // one.
  return row.describe ? row.describe(camera) : CameraSourceName(camera);
}

// Returns 0 when no pace is known, either because the camera is unpaced or because its kind has no
// rate option here. Callers must treat that as unknown, not as an interval.
double NominalIntervalMs(const CameraChoice& camera) {
  int fps = 0;
  if (camera.kind == CameraKind::Sim) {
    fps = camera.sim.framesPerSecond;
  } else if (camera.kind == CameraKind::Raw) {
    fps = camera.raw.framesPerSecond;
  }
  // The test keeps 0 out of the division, and 1000.0 keeps the fraction: 30 frames a second give
  // about 33.33 ms, where whole numbers would give 33.
  return fps > 0 ? 1000.0 / fps : 0;
}

}  // namespace launcher

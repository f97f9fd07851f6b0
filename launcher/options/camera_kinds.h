// The kinds of camera that can answer as "CXM1:", as one table: each kind's
// prefix, its usage, the parser of its settings and its activation, holding
// the drivers' own option records.
#pragma once

#include <camera_core/camera_drivers.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

enum class CameraKind {
  Sim,
  Null,
  Raw,
  None,  // nothing answers as the camera device
  // Real sources through GStreamer.
  Gst,   // gstDescription: a source in gst-launch-1.0 syntax
  V4l2,  // devicePath
  File,  // filePath: a video or image file
};

struct CameraChoice {
  CameraKind kind = CameraKind::Sim;
  SimCameraOptions sim;        // sim
  RawCameraOptions raw;        // raw
  std::string gstDescription;  // gst
  std::string devicePath;      // v4l2
  std::string filePath;        // file
};

inline constexpr int OPTION_FPS_MAX = 1000;
inline constexpr int OPTION_DROP_MAX = 1000000;
inline constexpr int OPTION_STARTUP_MAX_MS = 60000;
inline constexpr const char* OPTION_V4L2_DEFAULT_DEVICE = "/dev/video0";

struct CameraKindRow {
  CameraKind kind;
  std::string_view prefix;  // the value itself, or what comes before its first ':'
  std::string_view usage;   // the whole syntax, for --help and every list of kinds
  // Reads what follows "prefix:" into camera; hasRest is false when the value
  // is the prefix alone. False, with why, on a bad setting.
  bool (*parse)(bool hasRest, std::string_view rest, CameraChoice& camera, std::string* error);
  // Registers the kind's driver as "CXM1:"; false, with why, when it cannot.
  bool (*activate)(const CameraChoice& camera, std::string* error);
  // What --help says under the usage, one line each.
  std::vector<std::string> (*help)();
  // The file, device or pipeline the kind reads; null for a kind that reads none.
  std::string (*reads)(const CameraChoice& camera) = nullptr;
  // How the run report names the source; null: as CameraSourceName does.
  std::string (*describe)(const CameraChoice& camera) = nullptr;
  bool real = false;  // a real source, through GStreamer
};

std::span<const CameraKindRow> CameraKinds();
const CameraKindRow& FindCameraKind(CameraKind kind);

// The whole --camera value into *camera (left alone on failure, with error
// naming the bad setting and the known ones).
bool ParseCameraChoice(std::string_view value, CameraChoice* camera, std::string* error);

// The camera as --camera names it: the kind's prefix, and the path, device
// or pipeline it reads ("raw:frames.yuv", "sim").
std::string CameraSourceName(const CameraChoice& camera);

// "1st", "2nd", "3rd", "4th", "11th", "22nd".
std::string Ordinal(long long number);
// The camera for the run report: a sim with its pace and losses, the null
// camera with what it does, any other as CameraSourceName says.
std::string DescribeCamera(const CameraChoice& camera);
// The interval between frames the chosen source's rate promises, 0 when the
// command line does not say (a live source keeps its own).
double NominalIntervalMs(const CameraChoice& camera);

// The --camera part of --help: one entry for each kind, indented to sit
// under the option.
std::string CameraKindsHelp();

}  // namespace launcher

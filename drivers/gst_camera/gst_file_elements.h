// The paths a description gives to GStreamer's file elements (filesrc,
// multifilesrc): each must be a regular file, by the same rule as the file:
// and raw: cameras. A FIFO or a device there could hold the element's open,
// and with it start-up, a restart or the exit, for ever.
#pragma once

// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <camera_protocol.h>

#include <gst/gst.h>

#include <cstdint>
#include <string>

namespace gst_camera {

// Whether multifilesrc's location pattern makes `path` for some index: the
// pattern with one %d, %Nd or %0Nd conversion in its file name (not in its
// folder), or with none; any other pattern matches nothing (left to the
// element).
bool FileElementsPatternMakes(const std::string& pattern, const std::string& path);

// True when every file element of the built pipeline is given a regular
// file, a path that does not exist or a folder (the element says what is
// wrong with those); else false, naming the element, the path and its kind.
bool FileElementsCheck(GstElement* pipeline, std::string* error);

}  // namespace gst_camera

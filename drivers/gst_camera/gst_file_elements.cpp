// Checking the paths of a pipeline's file elements before it is started.
#include "gst_file_elements.h"

#include <report_failure.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace gst_camera {
namespace {

// What a path that is not a regular file is, or null when it is one, a
// folder or nothing.
const char* FileElementsKind(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link to a FIFO is judged as the FIFO, and it opens nothing,
  // so it cannot wait on one. A path it fails on gives null too and passes.
  if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
    return nullptr;
  }
  if (S_ISFIFO(status.st_mode)) {
    return "a FIFO";
  }
  if (S_ISCHR(status.st_mode)) {
    return "a character device";
  }
  if (S_ISBLK(status.st_mode)) {
    return "a block device";
  }
  if (S_ISSOCK(status.st_mode)) {
    return "a socket";
  }
  return "not a plain file";
}

// Where a pattern's one conversion is: the text before and after it, or
// nothing for a pattern that is not one FileElementsPatternMakes knows.
struct PatternParts {
  std::string before;
  std::string after;
};
// Splits "shots/img%03d.png" into "shots/img" and ".png".
std::optional<PatternParts> FileElementsSplit(const std::string& pattern) {
  const std::size_t percent = pattern.find('%');
  if (percent == std::string::npos) {
    return std::nullopt;
  }
  std::size_t end = percent + 1;
  // The width is skipped and not kept, so %d, %5d and %03d give the same parts.
  while (end < pattern.size() && pattern[end] >= '0' && pattern[end] <= '9') {
    ++end;
  }
  // The bounds test comes first, as a pattern may end in "%" or "%03". A second percent sign, "%%"
  // included, or a slash after the conversion is refused.
  if (end >= pattern.size() || pattern[end] != 'd' ||
      pattern.find_first_of("%/", end + 1) != std::string::npos) {
    return std::nullopt;
  }
  return PatternParts{pattern.substr(0, percent), pattern.substr(end + 1)};
}

// The paths a file element may open that exist now.
std::vector<std::string> FileElementsPathsOf(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  const std::string kind = factory ? GST_OBJECT_NAME(factory) : "";
  // The factory's name decides, since the element's own name can be set freely in a description.
  if (kind != "filesrc" && kind != "multifilesrc") {
    return {};
  }
  gchar* location = nullptr;
  g_object_get(element, "location", &location, nullptr);
  if (!location) {
    return {};
  }
  const std::string pattern = location;
  // g_object_get returned a newly allocated string, which is ours to free once copied.
  g_free(location);
  const std::optional<PatternParts> parts =
      kind == "multifilesrc" ? FileElementsSplit(pattern) : std::nullopt;
  // Without a split the location is taken literally, as it always is for filesrc, even with a
  // percent sign in it.
  if (!parts) {
    return {pattern};
  }
  // Every file of the folder the pattern makes, as any index may come.
  const std::size_t slash = parts->before.rfind('/');
  // The folder keeps its slash, so prefix plus file name is spelled as in the pattern. For
  // "img%d.png" the folder listed is ".", but the prefix stays empty, because "./img1.png" would
  // not match.
  const std::string folder = slash == std::string::npos ? "." : parts->before.substr(0, slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : folder;
  std::vector<std::string> paths;
  std::error_code failed;
  // With the error code, a folder that cannot be opened gives no entries instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
    const std::string path = prefix + entry.path().filename().string();
    if (FileElementsPatternMakes(pattern, path)) {
      paths.push_back(path);
    }
  }
  return paths;
}

}  // namespace

bool FileElementsPatternMakes(const std::string& pattern, const std::string& path) {
  if (pattern.find('%') == std::string::npos) {
    return pattern == path;
  }
  const std::optional<PatternParts> parts = FileElementsSplit(pattern);
  // The path must be longer than both parts together: this leaves at least one character for the
  // number and keeps the subtractions below from wrapping.
  if (!parts || path.size() <= parts->before.size() + parts->after.size() ||
      path.compare(0, parts->before.size(), parts->before) != 0 ||
      path.compare(path.size() - parts->after.size(), parts->after.size(), parts->after) != 0) {
    return false;
  }
  const std::string number =
      path.substr(parts->before.size(), path.size() - parts->before.size() - parts->after.size());
  // Leading spaces are allowed because %5d pads 12 to "   12"; spaces alone are not a number. The
  // width is not enforced, so "img%03d.png" also matches "img7.png".
  const std::size_t digits = number.find_first_not_of(' ');
  return digits != std::string::npos &&
         number.find_first_not_of("0123456789", digits) == std::string::npos;
}

bool FileElementsCheck(GstElement* pipeline, std::string* error) {
  std::optional<std::string> refused;
  const auto check = [&](GstElement* element) {
    for (const std::string& path : FileElementsPathsOf(element)) {
      if (const char* kind = FileElementsKind(path); kind && !refused) {
        // Only the first refusal is kept.
        refused = std::string(GST_OBJECT_NAME(element)) + ": '" + path +
                  "' is not a regular file (" + kind +
                  "); a file element reads regular files only, as its open could wait for ever";
      }
    }
  };
  // A description of one element can yield that element itself, with no bin to iterate.
  if (!GST_IS_BIN(pipeline)) {
    check(pipeline);
  } else {
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
      check(GST_ELEMENT(g_value_get_object(&item)));
      // Drops the reference the item holds before the next element is stored in it.
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
  }
  return refused ? platform::ReportFailure(error, *refused) : true;
}

}  // namespace gst_camera

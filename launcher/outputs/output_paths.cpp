// Every file a run reads or writes, as rows of one table checked pairwise. A
// file that does not exist yet is known by its folder's device and inode and
// its name; the record pattern's row stands for every name it can write.
#include "outputs/output_paths.h"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include <report_failure.h>

#include "options/record_pattern.h"

namespace launcher {
namespace {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

enum class Use { Read, Written };

struct PathRow {
  std::string option;  // as the user gave it, e.g. "--debug=out.txt"
  Use use = Use::Read;
  std::optional<FileId> file;  // the file itself, when it exists
  std::optional<FileId> folder;
  std::string name;           // the file's name in its folder
  std::string recordPattern;  // the record row: every name it writes
  // The frame log and the report check themselves against the other single
  // files when they open (with their own words); here only against the
  // record pattern's names.
  bool checksItself = false;
};

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<FileId> IdOf(const struct stat& status) {
  return FileId{status.st_dev, status.st_ino};
}

std::optional<FileId> IdOfPath(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return IdOf(status);
}

// A character device (a terminal, /dev/null) may well serve several rows.
bool Shareable(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

void AddPath(std::vector<PathRow>& rows, std::string option, Use use, const std::string& path,
             bool checksItself = false) {
  if (path.empty() || Shareable(path)) {
    return;
  }
  PathRow row;
  row.checksItself = checksItself;
  row.option = std::move(option);
  row.use = use;
  row.file = IdOfPath(path);
  row.folder = IdOfPath(FolderOf(path));
  row.name = NameOf(path);
  rows.push_back(std::move(row));
}

std::vector<PathRow> RowsOf(const LauncherOptions& options, int scriptFd) {
  std::vector<PathRow> rows;
  if (struct stat status{};
      scriptFd >= 0 && ::fstat(scriptFd, &status) == 0 && !S_ISCHR(status.st_mode)) {
    PathRow row;
    row.option = "--script=" + options.scriptPath;
    row.file = IdOf(status);
    rows.push_back(row);
  }
  const CameraChoice& camera = options.camera;
  if (camera.kind == CameraKind::Raw) {
    AddPath(rows, "--camera=raw:" + camera.raw.path, Use::Read, camera.raw.path);
  } else if (camera.kind == CameraKind::File) {
    AddPath(rows, "--camera=file:" + camera.filePath, Use::Read, camera.filePath);
  }
  if (options.debug == DebugTarget::File) {
    AddPath(rows, "--debug=" + options.debugPath, Use::Written, options.debugPath);
  }
  if (options.frameLogPath != "-") {
    AddPath(rows, "--frame-log=" + options.frameLogPath, Use::Written, options.frameLogPath, true);
  }
  AddPath(rows, "--report=" + options.reportPath, Use::Written, options.reportPath, true);
  if (!options.recordPattern.empty()) {
    PathRow row;
    row.option = "--record=" + options.recordPattern;
    row.use = Use::Written;
    row.folder = IdOfPath(FolderOf(options.recordPattern));
    row.recordPattern = options.recordPattern;
    rows.push_back(row);
  }
  return rows;
}

bool InFolder(const PathRow& row, const std::optional<FileId>& folder) {
  return row.folder && folder && *row.folder == *folder;
}

// Whether two rows are the same file, or one is a name the other's record
// pattern writes.
bool Same(const PathRow& a, const PathRow& b) {
  if (!a.recordPattern.empty() || !b.recordPattern.empty()) {
    const PathRow& record = a.recordPattern.empty() ? b : a;
    const PathRow& other = a.recordPattern.empty() ? a : b;
    return other.recordPattern.empty() && InFolder(other, record.folder) &&
           IsRecordFileName(record.recordPattern, other.name);
  }
  if (a.file && b.file) {
    return *a.file == *b.file;
  }
  // Neither exists yet, or one does not: the same name in the same folder.
  return !a.file && !b.file && !a.name.empty() && a.name == b.name && InFolder(a, b.folder);
}

}  // namespace

bool CheckOutputPaths(const LauncherOptions& options, int scriptFd, std::string* error) {
  const std::vector<PathRow> rows = RowsOf(options, scriptFd);
  for (std::size_t first = 0; first < rows.size(); ++first) {
    for (std::size_t second = first + 1; second < rows.size(); ++second) {
      const PathRow& a = rows[first];
      const PathRow& b = rows[second];
      const bool eitherRecord = !a.recordPattern.empty() || !b.recordPattern.empty();
      if ((a.use == Use::Read && b.use == Use::Read) ||
          ((a.checksItself || b.checksItself) && !eitherRecord) || !Same(a, b)) {
        continue;
      }
      // Named after the output that would do the harm (the later row), or
      // the one that would be written over by the recorder.
      const bool bIsOutput =
          b.recordPattern.empty() && (b.use == Use::Written || !a.recordPattern.empty());
      const PathRow& output = bIsOutput ? b : a;
      const PathRow& other = bIsOutput ? a : b;
      if (!other.recordPattern.empty()) {
        return platform::ReportFailure(error, output.option + ": is one of the files " +
                                                  other.option +
                                                  " writes; give each output a file of its own");
      }
      return platform::ReportFailure(
          error, output.option + ": is the same file as " + other.option +
                     (other.use == Use::Read ? ", which it would overwrite"
                                             : "; give each output a file of its own"));
    }
  }
  return true;
}

}  // namespace launcher

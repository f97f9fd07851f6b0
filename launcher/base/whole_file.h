// Files written whole: the bytes go to a part file created beside the
// target, which is renamed onto the target once all of them are written, so
// the target's name only ever holds a complete file. Any failure, an end
// before the commit, or an immediate stop (through the part-file registry)
// removes the part file. The PNG writer, the report and the recorder write
// through it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/part_file.h"

namespace launcher {

class WholeFile {
 public:
  enum class PartName {
    Hidden,  // ".NAME.PID.N.part" in the target's folder: a name nobody else uses
    Suffix,  // "NAME.part": one an earlier run left is replaced
  };
  // Where a write failed, for writers that say so in their own words.
  enum class Step {
    Note,    // no part file may be made: ECANCELED once the immediate stop has begun, EMFILE
             // when too many are being written at once
    Create,  // the part file could not be created
    Write,   // a write, or the close that reports a write late, failed
    Commit,  // the rename onto the target failed
  };

  // The part file is created in the same folder as target, so that the
  // rename never crosses file systems; mode is before the umask.
  explicit WholeFile(std::string target, PartName name = PartName::Hidden, mode_t mode = 0666);
  ~WholeFile() { Abandon(); }
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Each false leaves errno and FailedStep set, and nothing behind.
  // O_EXCL and O_NOFOLLOW: a name planted in a shared folder is never
  // followed or truncated.
  bool Create();
  bool Write(const void* bytes, std::size_t size);
  // Closes the part file (some file systems report a failed write only
  // then) and renames it onto the target.
  bool Commit();
  // Removes the part file unless it was committed; safe to call again.
  void Abandon();

  const std::string& Target() const { return target_; }
  // The part file's path, once Create has chosen it.
  const std::string& Part() const { return part_; }
  Step FailedStep() const { return failedStep_; }

 private:
  bool Fail(Step step);
  bool CreateSuffixed();
  bool CreateHidden();
  bool OpenPart(const std::string& path);

  const std::string target_;
  const PartName name_;
  const mode_t mode_;
  std::string part_;
  int fd_ = -1;
  bool created_ = false;  // the part file exists and is ours to remove
  Step failedStep_ = Step::Note;
  PartFileNote note_;
};

// The whole of bytes as the file target, through a hidden part file; false
// with errno set when anything failed.
bool WriteWholeFile(const std::string& target, std::string_view bytes);

}  // namespace launcher

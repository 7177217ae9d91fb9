// Files the programs write on the host, and the process's standard streams.
//
// An output goes where the user pointed it and nowhere else: a regular file (or a new one)
// is written to a temporary file in the same folder and renamed over the target when it is
// complete, so the target holds either its old content or all of the new; a target that
// exists and is a character device or a FIFO (a terminal, /dev/null, a pipe) is written in
// place; a folder, a block device or a socket is refused. Every write and the final close
// are checked.
// In the messages, "PATH" is the path as Printable shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace host_files {

// A temporary file (an OutputFile's, or one of a caller's own making), removed by
// the handlers of RemoveTemporaryFilesOnSignals from the moment it exists until Forget or
// destruction: the ending signals are held while it is made and recorded, so no signal
// finds it made and not yet recorded. The caller removes or renames the file itself.
class SignalRemovedFile {
 public:
  SignalRemovedFile() = default;
  SignalRemovedFile(const SignalRemovedFile&) = delete;
  SignalRemovedFile& operator=(const SignalRemovedFile&) = delete;
  ~SignalRemovedFile() { Forget(); }

  // Makes a new file "STEM-N.tmp" (N counting up, a few tries) in the open folder
  // `folder_fd` (AT_FDCWD for a stem that is a path), with O_EXCL and O_NOFOLLOW: never a
  // file or link someone else put there. `folder` is the folder's path as unlink takes it
  // from the current folder, with its trailing slash ("" with AT_FDCWD). The descriptor,
  // or -1 with errno set.
  int Create(int folder_fd, const std::string& folder, const std::string& stem);
  // The file's name in its folder, as Create made it.
  const std::string& Name() const { return name_; }
  void Forget();

 private:
  std::string name_;
  int slot_ = -1;
};

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // abandons a file that was not committed

  // Opens `path` for writing as above. False with "PATH: what is wrong" in *error.
  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const { return fd_ >= 0; }
  // Whether WriteAt works: true for a temporary file, false for a device or FIFO.
  bool Seekable() const { return !temp_path_.empty(); }

  // Appends bytes. After the first failure nothing more is written and every later call
  // returns false; Commit reports what went wrong.
  bool Write(const void* data, size_t size);
  bool Write(std::span<const uint8_t> bytes) { return Write(bytes.data(), bytes.size()); }
  // Overwrites bytes already written, at `offset` (a Seekable file only).
  bool WriteAt(uint64_t offset, const void* data, size_t size);
  // Records a failure of the caller's own ("too long for a WAV file"): Commit then fails
  // with it and leaves the target as it was.
  void Fail(const std::string& what);

  // Closes the file and, for a temporary one, renames it over the target. False with
  // "PATH: what is wrong" when any write, the close or the rename failed; the temporary
  // file is gone either way.
  bool Commit(std::string* error);
  // Closes without renaming; the temporary file is removed and the target left as it was.
  void Abandon();

  const std::string& Path() const { return path_; }

 private:
  void Record(int error_number);
  void Forget();  // no temporary file any more

  int fd_ = -1;
  std::string path_;         // the target, as the user named it
  std::string temp_path_;    // empty when written in place
  std::string target_path_;  // what the temporary file is renamed to
  std::string failure_;      // the first failure, empty while all is well
  SignalRemovedFile temp_;   // the temporary file while it is open
};

// Writes `bytes` to `path` through an OutputFile. False with "PATH: what is wrong".
bool WriteFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error);

// Whether Open would accept `path` (a kind of target it writes, in a folder it can create a
// file in). False with "PATH: what is wrong". Nothing is created.
bool CheckWritable(const std::string& path, std::string* error);

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the temporary files of the
// OutputFiles still open and then end the process by the signal, as it would have ended.
// For programs with no signal handling of their own.
void RemoveTemporaryFilesOnSignals();

// Makes sure descriptors 0, 1 and 2 are open, on /dev/null where they were closed, so that
// no file the program opens later takes their place. Call first thing in main.
void OpenStandardStreams();

// The programs' messages on standard error, a line each, written at once: Say's
// "WHO: what" and Warn's "WHO: warning: what", WHO being "veltrix" or
// "veltrix-tool COMMAND".
void Say(std::string_view who, std::string_view what);
void Warn(std::string_view who, std::string_view what);

// A name for messages and listings: printable ASCII as it is, a backslash as "\\" and
// every other byte as "\xNN", so that no name can put a control byte on a terminal.
std::string Printable(std::string_view name);

// A word of the user's input echoed in a message ("unknown option 'WORD'"): Printable, and
// cut to its first kMaxShownWordBytes bytes with "..." after them, so that a line of
// megabytes is not echoed whole.
inline constexpr size_t kMaxShownWordBytes = 64;
std::string ShownWord(std::string_view word);

// Flushes standard output and reports whether everything written to it (through stdio or
// std::cout) arrived. False with "standard output: what is wrong" in *error.
bool FlushStandardOutput(std::string* error);

}  // namespace host_files

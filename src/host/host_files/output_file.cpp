#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/host_files/host_files.h"

namespace host_files {
namespace {

// The folder part of `path` with its trailing slash ("" for the current folder).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the bytes of a regular target go: the file a symbolic link leads to (as a shell's
// redirection would write it, also when the link leads to no file yet), else the path
// itself. The temporary file is made beside it, so the rename never crosses file systems.
std::string ResolvedTarget(const std::string& path) {
  std::string target = path;
  for (int hop = 0; hop < 40; ++hop) {  // as many links as the kernel follows
    struct stat link {};
    if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return target;
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) != nullptr) return resolved;
    // A dangling link: the file it names, from the link's folder.
    const ssize_t size = ::readlink(target.c_str(), resolved, sizeof resolved - 1);
    if (size <= 0) return target;
    const std::string destination(resolved, static_cast<size_t>(size));
    if (destination[0] == '/') {
      target = destination;
    } else {
      target = FolderOf(target);
      target += destination;
    }
  }
  return target;
}

// The temporary files being written, for a signal handler to remove: fixed slots, as a
// handler may not allocate or lock.
constexpr int kTemporarySlots = 16;
struct TemporarySlot {
  std::atomic<bool> claimed{false};
  std::atomic<bool> ready{false};  // path holds a file to remove
  char path[PATH_MAX] = {};
};
TemporarySlot g_temporaries[kTemporarySlots];

// A slot holding `path`, or -1 when all are taken (the file is then not removed on a signal).
int RememberTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kTemporarySlots; ++i) {
    bool expected = false;
    if (!g_temporaries[i].claimed.compare_exchange_strong(expected, true)) continue;
    std::memcpy(g_temporaries[i].path, path.c_str(), path.size() + 1);
    g_temporaries[i].ready.store(true);
    return i;
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot < 0) return;
  g_temporaries[slot].ready.store(false);
  g_temporaries[slot].claimed.store(false);
}

// How many threads are between making a temporary file and recording it. Their own ending
// signals are held meanwhile; a handler running on another thread waits for them.
std::atomic<int> g_creating{0};

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnEndingSignal(int signal_number) {
  while (g_creating.load() > 0) {
    const timespec pause{0, 100000};
    ::nanosleep(&pause, nullptr);
  }
  for (TemporarySlot& slot : g_temporaries) {
    if (slot.ready.load()) ::unlink(slot.path);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

enum class TargetKind { kNew, kRegular, kInPlace, kRefused };

// What `path` is, by the rules in host_files.h; a refused target with "PATH: why" in *error.
TargetKind KindOf(const std::string& path, struct stat* info, std::string* error) {
  if (::stat(path.c_str(), info) != 0) {
    const int code = errno;
    if (code == ENOENT) return TargetKind::kNew;
    *error = Printable(path) + ": " + std::strerror(code);
    return TargetKind::kRefused;
  }
  if (S_ISREG(info->st_mode)) return TargetKind::kRegular;
  if (S_ISCHR(info->st_mode) || S_ISFIFO(info->st_mode)) return TargetKind::kInPlace;
  *error = Printable(path) + ": " +
           (S_ISDIR(info->st_mode) ? "is a folder" : "is not a file, a character device or a FIFO");
  return TargetKind::kRefused;
}

bool WriteAll(int fd, const uint8_t* data, size_t size, int64_t offset, int* error_number) {
  while (size > 0) {
    const ssize_t put = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      *error_number = errno;
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
    if (offset >= 0) offset += put;
  }
  return true;
}

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const std::string& path, std::string* error) {
  Abandon();
  path_ = path;
  failure_.clear();
  struct stat info {};
  const TargetKind kind = KindOf(path, &info, error);
  if (kind == TargetKind::kRefused) return false;
  if (kind == TargetKind::kInPlace) {
    // A FIFO blocks here until a reader comes, as a shell's redirection does.
    fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
      *error = Printable(path) + ": " + std::strerror(errno);
      return false;
    }
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0 || S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode)) {
      Abandon();
      *error = Printable(path) + ": changed while it was opened";
      return false;
    }
    return true;
  }

  const std::string target = ResolvedTarget(path);
  // ".NAME.PID-N.tmp" beside the target.
  fd_ = temp_.Create(
      AT_FDCWD, "",
      FolderOf(target) + "." + BaseOf(target).substr(0, 200) + "." + std::to_string(::getpid()));
  if (fd_ < 0) {
    *error = Printable(path) + ": " + std::strerror(errno);
    return false;
  }
  temp_path_ = temp_.Name();
  // A replaced file keeps its permissions.
  if (kind == TargetKind::kRegular) (void)::fchmod(fd_, info.st_mode & 07777);
  target_path_ = target;
  return true;
}

void OutputFile::Record(int error_number) {
  if (failure_.empty()) failure_ = std::strerror(error_number);
}

void OutputFile::Fail(const std::string& what) {
  if (failure_.empty()) failure_ = what;
}

bool OutputFile::Write(const void* data, size_t size) {
  if (fd_ < 0 || !failure_.empty()) return false;
  int error_number = 0;
  if (!WriteAll(fd_, static_cast<const uint8_t*>(data), size, -1, &error_number)) {
    Record(error_number);
    return false;
  }
  return true;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (fd_ < 0 || !failure_.empty()) return false;
  if (!Seekable()) {
    Fail("cannot go back in a device or FIFO");
    return false;
  }
  int error_number = 0;
  if (!WriteAll(fd_, static_cast<const uint8_t*>(data), size, static_cast<int64_t>(offset),
                &error_number)) {
    Record(error_number);
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (fd_ < 0) {
    *error = Printable(path_) + ": not open";
    return false;
  }
  if (::close(fd_) != 0) Record(errno);
  fd_ = -1;
  if (failure_.empty() && !temp_path_.empty() &&
      ::rename(temp_path_.c_str(), target_path_.c_str()) != 0) {
    Record(errno);
  }
  if (!failure_.empty()) {
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    Forget();
    *error = Printable(path_) + ": " + failure_;
    return false;
  }
  Forget();
  return true;
}

void OutputFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  Forget();
}

void OutputFile::Forget() {
  temp_.Forget();
  temp_path_.clear();
}

int SignalRemovedFile::Create(int folder_fd, const std::string& folder, const std::string& stem) {
  Forget();
  static std::atomic<unsigned> counter = 0;
  sigset_t ending, previous;
  sigemptyset(&ending);
  for (const int signal_number : kEndingSignals) sigaddset(&ending, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &ending, &previous);
  g_creating.fetch_add(1);
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name_ = stem + "-" + std::to_string(counter++) + ".tmp";
    fd = ::openat(folder_fd, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0666);
    if (fd >= 0) {
      slot_ = RememberTemporary(folder + name_);
      break;
    }
    if (errno != EEXIST) break;
  }
  const int error_number = errno;
  g_creating.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) {
    name_.clear();
    errno = error_number;
  }
  return fd;
}

void SignalRemovedFile::Forget() {
  ForgetTemporary(slot_);
  slot_ = -1;
  name_.clear();
}

void RemoveTemporaryFilesOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kEndingSignals) {
    ::sigaction(signal_number, &action, nullptr);
  }
}

bool WriteFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  OutputFile file;
  if (!file.Open(path, error)) return false;
  file.Write(bytes);
  return file.Commit(error);
}

bool CheckWritable(const std::string& path, std::string* error) {
  struct stat info {};
  const TargetKind kind = KindOf(path, &info, error);
  if (kind == TargetKind::kRefused) return false;
  if (kind == TargetKind::kInPlace) {
    if (::access(path.c_str(), W_OK) == 0) return true;
  } else {
    const std::string folder = FolderOf(ResolvedTarget(path));
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0) return true;
  }
  *error = Printable(path) + ": " + std::strerror(errno);
  return false;
}

}  // namespace host_files

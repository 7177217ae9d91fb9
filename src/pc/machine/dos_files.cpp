/*
 * Serves DOS-style open, read, seek, tell and close calls from three kinds of source: served
 * objects, byte vectors in memory and regular files on the host. Open picks the source and records
 * it in open_ under a new handle; the later calls look that handle up and branch on which member
 * of the entry is set. Memory and served entries keep their position in the entry, while a host
 * file's position lives in its descriptor. Each call returns a DOS error code and hands results
 * out through pointers.
 */
#include "pc/machine/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/platform.h"

namespace machine {

namespace {

constexpr uint16_t kFirstHandle = 5;  // 0-4 are the standard devices
constexpr size_t kMaxOpenFiles = 15;

// Anything not listed, such as EIO from a read or EINVAL from a seek, comes back as a read fault.
uint16_t DosErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return platform::kDosFileNotFound;
    case ENOTDIR:
      return platform::kDosPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return platform::kDosAccessDenied;
    case EMFILE:
    case ENFILE:
      return platform::kDosTooManyOpenFiles;
    default:
      return platform::kDosReadFault;
  }
}

// A DOS file name: no drive, no directory, no "." or "..".
bool IsBareName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Open joins the name to directory_ with a slash, so a separator here would reach outside that
    // directory. The cast matters where char is signed: a byte such as 0x84 would otherwise
    // compare as negative and be refused as a control character.
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// DOS names have no letter case: memory files are kept under their capitals.
std::string Capitals(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

}  // namespace

DosFiles::~DosFiles() {
  for (auto& [handle, file] : open_) {
    // Memory and served entries keep fd at -1; their shared pointers let go by themselves.
    if (file.fd >= 0) ::close(file.fd);
  }
}

void DosFiles::AddMemoryFile(std::string_view name, std::vector<uint8_t> bytes) {
  AddMemoryFile(name, std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
}

void DosFiles::AddMemoryFile(std::string_view name,
                             std::shared_ptr<const std::vector<uint8_t>> bytes) {
  host_files_.erase(Capitals(name));
  memory_files_[Capitals(name)] = std::move(bytes);
}

void DosFiles::MapHostFile(std::string_view name, std::string host_path) {
  // Open searches memory_files_ before host_files_, so without this erase an earlier memory file
  // would go on hiding the new mapping.
  memory_files_.erase(Capitals(name));
  host_files_[Capitals(name)] = std::move(host_path);
}

void DosFiles::AddServedFile(std::string_view name, std::shared_ptr<ServedFile> served) {
  served_files_[Capitals(name)] = std::move(served);
}

// Gives out the lowest free number from 5 up: with 5 and 7 open, the next is 6. Open checks the
// limit of 15 first, so handles stay within 5 to 19.
uint16_t DosFiles::NewHandle(OpenFile file, uint16_t* handle) {
  uint16_t h = kFirstHandle;
  while (open_.count(h)) ++h;
  open_[h] = std::move(file);
  *handle = h;
  return platform::kDosOk;
}

uint16_t DosFiles::Open(std::string_view name, uint8_t access, uint16_t* handle) {
  if (access > platform::kDosReadWrite) return platform::kDosInvalidAccessMode;
  if (!IsBareName(name)) return platform::kDosPathNotFound;
  if (open_.size() >= kMaxOpenFiles) return platform::kDosTooManyOpenFiles;

  if (auto served = served_files_.find(Capitals(name)); served != served_files_.end()) {
    OpenFile file;
    file.served = served->second;
    return NewHandle(std::move(file), handle);
  }
  if (auto memory = memory_files_.find(Capitals(name)); memory != memory_files_.end()) {
    OpenFile file;
    file.memory = memory->second;
    return NewHandle(std::move(file), handle);
  }

  std::string path;
  int flags = access == platform::kDosReadOnly    ? O_RDONLY
              : access == platform::kDosWriteOnly ? O_WRONLY
                                                  : O_RDWR;
  if (auto mapped = host_files_.find(Capitals(name)); mapped != host_files_.end()) {
    path = mapped->second;
    flags = O_RDONLY;
  } else {
    // DOS names have no letter case; find the host file that matches.
    std::string host_name(name);
    // The first entry that matches in directory order wins, and its name is copied before closedir
    // ends the entry's life. With no match the caller's spelling stays, and the open below
    // normally reports file not found.
    if (DIR* dir = ::opendir(directory_.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, host_name.c_str()) == 0) {
          host_name = entry->d_name;
          break;
        }
      }
      ::closedir(dir);
    } else {
      return platform::kDosPathNotFound;
    }
    path = directory_ + "/" + host_name;
  }
  // O_NONBLOCK: a FIFO or device must neither hang the open nor be read; it is refused
  // below. A regular file reads the same either way.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno);
  struct stat st {};
  // Checks the descriptor, not the path, so the file tested is the one opened. A directory opens
  // without error when read-only and is turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return platform::kDosAccessDenied;
  }
  OpenFile file;
  file.fd = fd;
  return NewHandle(std::move(file), handle);
}

uint16_t DosFiles::Read(uint16_t handle, void* buffer, uint16_t count, uint16_t* bytes_read) {
  *bytes_read = 0;
  auto it = open_.find(handle);
  if (it == open_.end()) return platform::kDosInvalidHandle;
  uint16_t wanted = count;
  // Counts reads on valid handles only, whichever file they use. After FailReadAt(2, 0, 100) the
  // first read runs normally; the second, asking for 512 bytes, gets at most 100; then the
  // countdown rests at 0 and is off. An injected error returns before the position moves.
  if (fail_countdown_ > 0 && --fail_countdown_ == 0) {
    if (fail_error_ != 0) return fail_error_;
    wanted = std::min(count, fail_short_count_);
  }
  OpenFile& file = it->second;
  if (file.served) {
    const size_t n = file.served->Read(file.position, static_cast<uint8_t*>(buffer), wanted);
    file.position += static_cast<uint32_t>(n);
    *bytes_read = static_cast<uint16_t>(n);
    return platform::kDosOk;
  }
  if (file.memory) {
    const std::vector<uint8_t>& bytes = *file.memory;
    // Clamping keeps the subtraction below from wrapping: in a 10-byte file at position 12, at is
    // 10 and n is 0, and the position stays 12.
    const size_t at = std::min<size_t>(file.position, bytes.size());
    const size_t n = std::min<size_t>(wanted, bytes.size() - at);
    if (n > 0) std::memcpy(buffer, bytes.data() + at, n);
    file.position += static_cast<uint32_t>(n);
    *bytes_read = static_cast<uint16_t>(n);
    return platform::kDosOk;
  }
  size_t done = 0;
  // One read call may give less than asked, so this goes on until the count is met or the file
  // ends; a signal's interruption is retried.
  while (done < wanted) {
    const ssize_t n = ::read(file.fd, static_cast<char*>(buffer) + done, wanted - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DosErrorFromErrno(errno);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  *bytes_read = static_cast<uint16_t>(done);
  return platform::kDosOk;
}

uint16_t DosFiles::Seek(uint16_t handle, uint32_t position) {
  auto it = open_.find(handle);
  if (it == open_.end()) return platform::kDosInvalidHandle;
  if (it->second.memory || it->second.served) {
    it->second.position = position;  // past the end, as on a host file, reads give nothing
    return platform::kDosOk;
  }
  if (::lseek(it->second.fd, static_cast<off_t>(position), SEEK_SET) < 0) {
    return DosErrorFromErrno(errno);
  }
  return platform::kDosOk;
}

uint16_t DosFiles::Tell(uint16_t handle, uint32_t* position) {
  auto it = open_.find(handle);
  if (it == open_.end()) return platform::kDosInvalidHandle;
  if (it->second.memory || it->second.served) {
    *position = it->second.position;
    return platform::kDosOk;
  }
  // Moving by 0 from the current place reports the offset without changing it.
  const off_t at = ::lseek(it->second.fd, 0, SEEK_CUR);
  if (at < 0) return DosErrorFromErrno(errno);
  *position = static_cast<uint32_t>(at);
  return platform::kDosOk;
}

uint16_t DosFiles::Close(uint16_t handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return platform::kDosInvalidHandle;
  if (it->second.fd >= 0) ::close(it->second.fd);
  // Frees the number for the next Open and drops the entry's share of its memory or served file.
  open_.erase(it);
  return platform::kDosOk;
}

// An nth of 1 hits the next read, 0 cancels a pending failure, and a new call replaces the earlier
// one.
void DosFiles::FailReadAt(int nth, uint16_t error, uint16_t short_count) {
  fail_countdown_ = nth;
  fail_error_ = error;
  fail_short_count_ = short_count;
}

}  // namespace machine

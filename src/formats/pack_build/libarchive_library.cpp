// libarchive, opened at the first call of one of its functions (shared_library.h): only a
// release or pack given as an archive file loads it and what it depends on. Each function
// the pack maker calls is defined here with libarchive's declaration; one missing is a
// link error: add its line. Without the library every call fails (ARCHIVE_FATAL, null)
// and archive_error_string says why.
#include <archive.h>
#include <archive_entry.h>

#include "host/shared_library/shared_library.h"

namespace {

const shared_library::SharedLibrary& Libarchive() {
  static const shared_library::SharedLibrary library("libarchive.so.13");
  return library;
}

}  // namespace

#define FORWARD(...) VELTRIX_FORWARD(Libarchive, __VA_ARGS__)

FORWARD(archive*, archive_read_new, (void), (), nullptr)
FORWARD(int, archive_read_free, (archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_filter_all, (archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_format_7zip, (archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_format_cab, (archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_format_cpio, (archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_format_iso9660, (archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_format_lha, (archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_format_rar, (archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_format_rar5, (archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_format_tar, (archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_format_xar, (archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_format_zip, (archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_set_format_option,
        (archive * a, const char* module, const char* option, const char* value),
        (a, module, option, value), ARCHIVE_FATAL)
FORWARD(int, archive_read_open_filename, (archive * a, const char* filename, size_t block_size),
        (a, filename, block_size), ARCHIVE_FATAL)
FORWARD(int, archive_read_open_memory, (archive * a, const void* buffer, size_t size),
        (a, buffer, size), ARCHIVE_FATAL)
FORWARD(int, archive_read_next_header, (archive * a, archive_entry** entry), (a, entry),
        ARCHIVE_FATAL)
FORWARD(int, archive_read_data_block,
        (archive * a, const void** buffer, size_t* size, la_int64_t* offset),
        (a, buffer, size, offset), ARCHIVE_FATAL)
FORWARD(int, archive_filter_count, (archive * a), (a), 0)
FORWARD(int, archive_errno, (archive * a), (a), 0)
FORWARD(const char*, archive_error_string, (archive * a), (a), Libarchive().Error().c_str())
FORWARD(int, archive_format, (archive * a), (a), 0)
FORWARD(const char*, archive_entry_pathname, (archive_entry * entry), (entry), nullptr)
FORWARD(const char*, archive_entry_pathname_utf8, (archive_entry * entry), (entry), nullptr)
FORWARD(__LA_MODE_T, archive_entry_filetype, (archive_entry * entry), (entry), 0)
FORWARD(const char*, archive_entry_hardlink, (archive_entry * entry), (entry), nullptr)
FORWARD(int, archive_entry_is_encrypted, (archive_entry * entry), (entry), 0)
FORWARD(int, archive_entry_size_is_set, (archive_entry * entry), (entry), 0)
FORWARD(la_int64_t, archive_entry_size, (archive_entry * entry), (entry), 0)

// The page reads no archive format through libarchive: it unpacks a zip itself (page.js,
// with the browser's deflate) into a folder that the viewer's code opens as a folder. These
// are the libarchive calls of the pack maker (formats/pack_build/release.cpp), answered as
// libarchive answers a file of no format it knows, so that any other file is opened as a
// pack or refused as the viewer refuses what is neither pack nor archive.
#include <archive.h>
#include <archive_entry.h>

#include <cerrno>

namespace {

struct archive* Handle() {
  static char handle;
  return reinterpret_cast<struct archive*>(&handle);
}

}  // namespace

extern "C" {

struct archive* archive_read_new(void) {
  return Handle();
}
int archive_read_free(struct archive*) { return ARCHIVE_OK; }
int archive_read_support_filter_all(struct archive*) { return ARCHIVE_OK; }
int archive_read_support_format_7zip(struct archive*) { return ARCHIVE_OK; }
int archive_read_support_format_cab(struct archive*) { return ARCHIVE_OK; }
int archive_read_support_format_cpio(struct archive*) { return ARCHIVE_OK; }
int archive_read_support_format_iso9660(struct archive*) { return ARCHIVE_OK; }
int archive_read_support_format_lha(struct archive*) { return ARCHIVE_OK; }
int archive_read_support_format_rar(struct archive*) { return ARCHIVE_OK; }
int archive_read_support_format_rar5(struct archive*) { return ARCHIVE_OK; }
int archive_read_support_format_tar(struct archive*) { return ARCHIVE_OK; }
int archive_read_support_format_xar(struct archive*) { return ARCHIVE_OK; }
int archive_read_support_format_zip(struct archive*) { return ARCHIVE_OK; }
int archive_read_set_format_option(struct archive*, const char*, const char*, const char*) {
  return ARCHIVE_OK;
}
int archive_read_open_filename(struct archive*, const char*, size_t) { return ARCHIVE_FATAL; }
int archive_read_open_memory(struct archive*, const void*, size_t) { return ARCHIVE_FATAL; }
int archive_read_next_header(struct archive*, struct archive_entry**) { return ARCHIVE_FATAL; }
int archive_read_data_block(struct archive*, const void**, size_t*, la_int64_t*) {
  return ARCHIVE_FATAL;
}
int archive_filter_count(struct archive*) { return 0; }
int archive_errno(struct archive*) { return EILSEQ; }  // "Unrecognized archive format"
const char* archive_error_string(struct archive*) { return "Unrecognized archive format"; }
int archive_format(struct archive*) { return 0; }
const char* archive_entry_pathname(struct archive_entry*) { return nullptr; }
const char* archive_entry_pathname_utf8(struct archive_entry*) { return nullptr; }
__LA_MODE_T archive_entry_filetype(struct archive_entry*) { return 0; }
const char* archive_entry_hardlink(struct archive_entry*) { return nullptr; }
int archive_entry_is_encrypted(struct archive_entry*) { return 0; }
int archive_entry_size_is_set(struct archive_entry*) { return 0; }
la_int64_t archive_entry_size(struct archive_entry*) { return 0; }

}  // extern "C"

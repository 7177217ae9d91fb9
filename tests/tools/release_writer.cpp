/*
 * Writes a list of items as one archive through libarchive, with the calling thread switched to a
 * UTF-8 locale meanwhile. The calls build on each other: format and filter, password options,
 * open, then a header and data for each item, then close. One success flag runs through all of
 * them, so the first failure skips the remaining items but still reaches the cleanup of archive
 * and locale.
 */
#include "tools/release_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

namespace release_test {

bool WriteRelease(const std::string& path, Format format, const std::vector<Item>& items,
                  const std::string& password) {
  // Names are given in UTF-8; libarchive takes them in the locale's character set.
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  const locale_t old_locale = utf8 ? uselocale(utf8) : nullptr;
  archive* out = archive_write_new();
  bool ok = true;
  switch (format) {
    case Format::kZip:
      ok = archive_write_set_format_zip(out) == ARCHIVE_OK &&
           archive_write_set_format_option(out, "zip", "hdrcharset", "UTF-8") == ARCHIVE_OK;
      break;
    case Format::kSevenZip:
      ok = archive_write_set_format_7zip(out) == ARCHIVE_OK;
      break;
    case Format::kTarGz:
      ok = archive_write_set_format_pax_restricted(out) == ARCHIVE_OK &&
           archive_write_add_filter_gzip(out) == ARCHIVE_OK;
      break;
  }
  if (ok && !password.empty()) {
    ok = archive_write_set_options(out, "zip:encryption=zipcrypt") == ARCHIVE_OK &&
         archive_write_set_passphrase(out, password.c_str()) == ARCHIVE_OK;
  }
  ok = ok && archive_write_open_filename(out, path.c_str()) == ARCHIVE_OK;
  for (const Item& item : items) {
    if (!ok) break;
    archive_entry* entry = archive_entry_new();
    const bool folder = !item.name.empty() && item.name.back() == '/';
    archive_entry_set_pathname_utf8(entry, item.name.c_str());
    archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, folder ? 0755 : 0644);
    // The size goes into the header, so it must be set before the header is written; the data
    // written below has to match it.
    archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(item.data.size()));
    ok = archive_write_header(out, entry) == ARCHIVE_OK;
    if (ok && !folder && !item.data.empty()) {
      ok = archive_write_data(out, item.data.data(), item.data.size()) ==
           static_cast<la_ssize_t>(item.data.size());
    }
    archive_entry_free(entry);
  }
  // Closing comes first in the condition so that it also runs after a failure.
  ok = archive_write_close(out) == ARCHIVE_OK && ok;
  archive_write_free(out);
  if (utf8) {
    // The old locale returns first: one still in use must not be freed.
    uselocale(old_locale);
    freelocale(utf8);
  }
  return ok;
}

}  // namespace release_test

// The parsed ini files of the process, kept while each file is unchanged on
// disk, so that a read of an unchanged file costs one stat.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <memory>

#include "win32/ini.h"

namespace vmk::win32::profile_cache {

// The file parsed, or null when it is missing, not a regular file or cannot
// be read (*error: the errno). It comes from the cache while the file's
// device, inode, size and nanosecond change times are those it was read with
// and the file had not changed within the timestamps' resolution before it was
// read (a same-size rewrite in the same tick keeps the times); else the file is
// read again, and the parse is kept when the bytes are the same.
std::shared_ptr<const ini::Document> Load(const std::filesystem::path& file, int* error = nullptr);

// A file taken for an edit: the caller's own document (the cached one when
// no reader holds it), no longer in the cache.
struct Taken {
    std::shared_ptr<ini::Document> doc; // null as for Load
    struct stat seen {};                // what the file was read with
    bool settled = false;
};
Taken TakeForEdit(const std::filesystem::path& file, int* error = nullptr);
// An edit that changed nothing: the document goes back as it was.
void PutBack(const std::filesystem::path& file, Taken taken);

// What the file holds after a write (written: its stat after the rename).
void Store(const std::filesystem::path& file, const struct stat& written, std::shared_ptr<ini::Document> doc);

// Reads of profile files from disk since the process started (tests).
size_t DiskReads();

} // namespace vmk::win32::profile_cache

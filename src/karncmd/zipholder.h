// Owners of libzip's objects, so that every way out of a function gives back
// what libzip handed out, and none of them twice.
#pragma once

#include <zip.h>

#include <memory>

namespace karncmd {

struct DiscardArchive {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FreeSource {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct CloseMember {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// An open archive, discarded unless zip_close() has written it (then
// release() it).  It owns the source it was opened from.
using Archive = std::unique_ptr<zip_t, DiscardArchive>;
// A source not (or no longer only) owned by an archive: one reference.
using Source = std::unique_ptr<zip_source_t, FreeSource>;
// A member opened for reading.
using MemberFile = std::unique_ptr<zip_file_t, CloseMember>;

}  // namespace karncmd

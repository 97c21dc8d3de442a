// The temporary names under which files are written before they are renamed
// into place, and the removal of those a dead run left behind.
#pragma once

#include <string>

#include "common/dos/files.h"

namespace dos {

// Whether a bare name is one of the program's temporaries ("~KRNxxxx.$$$",
// or "~KARNTMP.$$$" of older runs), case-blind.  No search pattern of the
// program or the host matches such a name.
bool IsTemporaryName(const std::string& name);
// Creates and opens for writing a new file under a unique temporary name in
// the directory of `finalPath` (O_EXCL, never through a link); returns its
// DOS path.  file.path is set to `finalPath`, so failures name the file
// being written.  Fails as Open does ("create FINALPATH").  In the
// directory `held` holds, the name is resolved through the hold.
// With `unnamed`, for a file that Publish names while it is still open, the
// file gets no name at all where the file system allows (file.unnamed):
// nothing is left of it if the run dies, and naming it is one link.
std::string CreateTemporary(const std::string& finalPath, File& file, HeldDirectory* held = nullptr,
                            bool unnamed = false);
// For tests: false gives every temporary a name, as on a file system
// without unnamed files; true (the default) lets them go without.
void AllowUnnamedTemporaries(bool allowed);
// Removes whatever a dead run left under a temporary name in `directory`
// (a file or a link, never followed; a directory is left alone); silent.
void RemoveStaleTemporaries(const std::string& directory);

// The one fixed temporary name that runs of KARN 2.1 before unique names
// used; what such a run left is recognised and removed too.
extern const char* const kOldTemporaryName;

}  // namespace dos

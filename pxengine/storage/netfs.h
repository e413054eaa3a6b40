// Whether a folder lies on a network (or FUSE) file system, where SQLite's
// write-ahead log cannot work (it needs memory shared on one machine) and
// file locks are not to be trusted between machines.
#pragma once

#include <functional>
#include <string>

namespace pxengine {

// The kind of file system of a folder by its statfs type: empty for a local
// one (or when it cannot be told), else a name such as "NFS", "SMB/CIFS" or
// "FUSE".
std::string NetworkFileSystem(const std::string& nativeDir);

// Tests report the file-system type (statfs f_type) of any folder through
// this; an empty function restores statfs.
void SetFileSystemTypeProbe(std::function<long(const std::string&)> probe);

} // namespace pxengine

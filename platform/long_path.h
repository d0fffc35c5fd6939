// Opening and examining a file by a name longer than the system takes in one
// call (PATH_MAX, a tree deeper than that): the name is walked a piece at a
// time, each piece opened relative to the directory before it. Shorter names
// go to the plain calls. Both follow symbolic links as those calls do.
#pragma once

#include <sys/stat.h>

#include <string>

namespace tamsel {

// As open(2), Flags with O_CLOEXEC added: a descriptor, or -1 with errno set.
int OpenPath(const std::string& Path, int Flags);

// As stat(2) (Follow) or lstat(2): 0, or -1 with errno set.
int StatPath(const std::string& Path, struct stat& St, bool Follow);

}  // namespace tamsel

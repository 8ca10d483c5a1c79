#pragma once
// What a killed copy leaves behind. A file is written under a hidden temporary
// name beside its final name and renamed when whole; a process killed meanwhile
// never removes it. The next run into that folder does, recognising only the
// suite's own temporary names, and only files nobody is still writing: those
// last changed before this process started and that no process holds open.
#include <ctime>
#include <filesystem>
#include <string>

namespace plat {

// Whether `name` is one of the suite's own temporary names: ".NAME.vtmp-XXXXXX"
// (the copy's temporary file beside NAME; X a letter or digit) or
// ".NAME.lumora-part" (a camera picture on its way).
bool isOwnTemporaryName(const std::string& name);

// When this process started (its start in the system's process table).
std::timespec processStartTime();

// Removes from `folder` itself (not below it) the regular files of this user
// with one of the suite's temporary names whose status last changed before
// `before` and that no process holds open. Links, folders and every other name
// are left alone. The count removed. The first copy of a process into a folder
// does this for that folder.
int removeOwnLeftovers(const std::filesystem::path& folder, std::timespec before = processStartTime());

}  // namespace plat

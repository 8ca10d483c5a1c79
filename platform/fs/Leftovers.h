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

// Whether `name` is one of the suite's own temporary names (X a letter or digit):
// ".NAME.vtmp-XXXXXX" (the copy's temporary file beside NAME),
// ".NAME.lumora-part" (a camera picture, a saved picture, a printed document or
// an index sheet on its way to NAME), or "NAME.jqfl-XXXXXX" (the image-file
// library's temporary file beside the NAME it saves, which is often one of the
// names before).
bool isOwnTemporaryName(const std::string& name);

// The temporary name beside `finalPath` under which a file is written whole
// before it is renamed to its final name: ".NAME.lumora-part" in the same folder.
// A name of the suite's own, so that what a killed writer left can be told from
// a user's file (".NAME.part" is many programs' name) and cleared.
std::filesystem::path ownTemporaryPath(const std::filesystem::path& finalPath);

// When this process started (its start in the system's process table).
std::timespec processStartTime();

// Removes from `folder` itself (not below it) the regular files of this user
// with one of the suite's temporary names whose status last changed before
// `before` and that no process holds open. Links, folders and every other name
// are left alone. The count removed. The first copy of a process into a folder
// does this for that folder.
int removeOwnLeftovers(const std::filesystem::path& folder, std::timespec before = processStartTime());

// Whether some process (this one too) holds a file of `folder` (not below it)
// open, or has the folder as its current one: a program still reading what was
// handed to it there. True when it cannot be told.
bool heldOpenIn(const std::filesystem::path& folder);

// removeOwnLeftovers for the folder, the first time this process asks for that
// folder; the writers that do not go through the platform copy call it before
// they write into a folder.
void removeOwnLeftoversOnce(const std::filesystem::path& folder);

}  // namespace plat

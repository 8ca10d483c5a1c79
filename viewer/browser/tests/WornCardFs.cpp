// A card that wears out under the program: a FUSE file system that shows a
// folder as it is, until a switch file exists; from then on every read of the
// files with one name fails with EIO, as a bad sector of a worn card, or a card
// pulled out before the system unmounted it, answers. Its names, sizes and
// attributes stay readable, so the picture is still listed.
//
//   WornCardFs BACKING MOUNTPOINT SWITCH NAME   (runs in the foreground)
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string g_backing;
std::string g_switch;
std::string g_name;

std::string Backing(const char* path) { return g_backing + path; }

bool Worn(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return g_name == (slash ? slash + 1 : path) && ::access(g_switch.c_str(), F_OK) == 0;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    return ::lstat(Backing(path).c_str(), st) == 0 ? 0 : -errno;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    DIR* dir = ::opendir(Backing(path).c_str());
    if (!dir) return -errno;
    while (const dirent* e = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = static_cast<mode_t>(e->d_type) << 12;
        if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
    }
    ::closedir(dir);
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    const int fd = ::open(Backing(path).c_str(), fi->flags);
    if (fd < 0) return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    fi->direct_io = 1;   // every read comes here, none from the cache
    return 0;
}

int Read(const char* path, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    if (Worn(path)) return -EIO;
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Release(const char*, fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int StatFs(const char* path, struct statvfs* st) { return ::statvfs(Backing(path).c_str(), st) == 0 ? 0 : -errno; }

int Access(const char* path, int mask) { return ::access(Backing(path).c_str(), mask) == 0 ? 0 : -errno; }

int GetXattr(const char* path, const char* name, char* value, size_t size) {
    const ssize_t n = ::lgetxattr(Backing(path).c_str(), name, value, size);
    return n < 0 ? -errno : static_cast<int>(n);
}

int ListXattr(const char* path, char* list, size_t size) {
    const ssize_t n = ::llistxattr(Backing(path).c_str(), list, size);
    return n < 0 ? -errno : static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT SWITCH NAME\n", argv[0]);
        return 2;
    }
    g_backing = argv[1];
    g_switch = argv[3];
    g_name = argv[4];
    fuse_operations ops {};
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.release = Release;
    ops.statfs = StatFs;
    ops.access = Access;
    ops.getxattr = GetXattr;
    ops.listxattr = ListXattr;
    char* args[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-o"),
                    const_cast<char*>("default_permissions"), argv[2]};
    return fuse_main(5, args, &ops, nullptr);
}

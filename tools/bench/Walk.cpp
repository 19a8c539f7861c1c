// vdlwalk: the least system work a backup's phases must do on a tree, as a
// reference for vdlbench. It walks each root depth first, reading every
// folder once (readdir) and asking for each entry's status (fstatat) and its
// DOS attributes (the "user.DOSATTRIB" attribute, not following links),
// each relative to the open folder: getxattrat where the kernel has it,
// else through the folder's /proc/self/fd path. With --read it also reads every regular file with
// read(2) into one 1 MiB buffer and sums it with zlib's crc32, as the CRC-32 phase must. It prints
// the number of files and folders, the bytes read and a checksum of the CRCs, so that no work can
// be left out.

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

struct Totals {
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t bytes = 0;
    std::uint64_t sizes = 0;
    std::uint32_t crcs = 0;
    std::uint64_t attributes = 0;
};

constexpr std::size_t kBuffer = 1 << 20;

constexpr long kGetXattrAt = 464; // the same number on every architecture

struct XattrArgs {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};

bool haveGetXattrAt = true;

// The attribute of an entry of an open folder; its length, or -1.
long dosAttribute(int folder, const char* name, char* out, std::size_t size) {
    if (haveGetXattrAt) {
        XattrArgs args{reinterpret_cast<std::uintptr_t>(out), static_cast<std::uint32_t>(size), 0};
        const long n = ::syscall(kGetXattrAt, folder, name, AT_SYMLINK_NOFOLLOW, "user.DOSATTRIB",
                                 &args, sizeof args);
        if (n >= 0 || errno != ENOSYS)
            return n;
        haveGetXattrAt = false;
    }
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", folder, name);
    return ::lgetxattr(path, "user.DOSATTRIB", out, size);
}

bool readFile(int folder, const char* name, std::vector<unsigned char>& buffer, Totals& t) {
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        crc = ::crc32(crc, buffer.data(), static_cast<uInt>(n));
        t.bytes += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    t.crcs ^= static_cast<std::uint32_t>(crc);
    return true;
}

void walk(int folder, bool read, std::vector<unsigned char>& buffer, Totals& t) {
    DIR* dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return;
    }
    ++t.folders;
    std::vector<std::string> subfolders;
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        struct stat st {};
        if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        char attribute[64];
        if (dosAttribute(folder, name, attribute, sizeof attribute) > 0)
            ++t.attributes;
        if (S_ISDIR(st.st_mode)) {
            subfolders.emplace_back(name);
        } else if (S_ISREG(st.st_mode)) {
            ++t.files;
            t.sizes += static_cast<std::uint64_t>(st.st_size);
            if (read)
                readFile(folder, name, buffer, t);
        }
    }
    for (const std::string& name : subfolders) {
        const int sub =
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (sub >= 0)
            walk(sub, read, buffer, t);
    }
    ::closedir(dir);
}

} // namespace

int main(int argc, char** argv) {
    bool read = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--read") == 0) {
        read = true;
        first = 2;
    }
    if (first >= argc) {
        std::fputs("usage: vdlwalk [--read] ROOT...\n", stderr);
        return 2;
    }
    std::vector<unsigned char> buffer(read ? kBuffer : 0);
    Totals t;
    for (int i = first; i < argc; ++i) {
        const int root = ::open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) {
            std::fprintf(stderr, "vdlwalk: %s: %s\n", argv[i], std::strerror(errno));
            return 1;
        }
        walk(root, read, buffer, t);
    }
    std::printf("files %llu\nfolders %llu\nsizes %llu\nbytes %llu\ncrcs %08x\nattributes %llu\n",
                static_cast<unsigned long long>(t.files),
                static_cast<unsigned long long>(t.folders),
                static_cast<unsigned long long>(t.sizes), static_cast<unsigned long long>(t.bytes),
                t.crcs, static_cast<unsigned long long>(t.attributes));
    return 0;
}

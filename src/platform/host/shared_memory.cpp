// Named shared-memory blocks: POSIX shm objects mapped into the processes that share them.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace {

// Opens the object of the block and describes it in *st; -1 (closed) unless it belongs to this
// user and no one else may read or write it: a block another user made, or could change, is
// never read.
int OpenOwnObject(std::string_view name, int flags, struct stat* st) {
    int fd = shm_open(SharedObjectName(name).c_str(), flags | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (fstat(fd, st) != 0 || st->st_uid != geteuid() || (st->st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int MapWhole(int fd, size_t size, SharedBlock* block) {
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return -1;
    }
    block->data = static_cast<uint8_t*>(data);
    block->size = size;
    block->fd = fd;
    return 0;
}

}  // namespace

std::string SharedObjectName(std::string_view name) {
    const char* prefix = std::getenv("TAVREN_SHM_PREFIX");
    std::string object = "/tavren-" + std::to_string(geteuid()) + "-";
    if (prefix) object += prefix;
    object += name;
    return object;
}

int MapSharedBlock(std::string_view name, size_t size, bool exclusive, SharedBlock* block) {
    *block = {};
    if (size == 0) return -1;
    struct stat st{};
    int fd = OpenOwnObject(name, O_CREAT | (exclusive ? O_EXCL : 0), &st);
    if (fd < 0) return -1;
    if ((static_cast<uint64_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) ||
        posix_fallocate(fd, 0, static_cast<off_t>(size)) != 0) {
        // Without the memory reserved, a later access to the mapping could kill the process.
        close(fd);
        return -1;
    }
    return MapWhole(fd, size, block);
}

int OpenSharedBlock(std::string_view name, SharedBlock* block) {
    *block = {};
    struct stat st{};
    int fd = OpenOwnObject(name, 0, &st);
    if (fd < 0) return -1;
    if (st.st_size <= 0) {
        close(fd);
        return -1;
    }
    return MapWhole(fd, static_cast<size_t>(st.st_size), block);
}

size_t SharedBlockBytesHeld(const SharedBlock& block) {
    struct stat st{};
    if (block.fd < 0 || fstat(block.fd, &st) != 0 || st.st_size < 0) return 0;
    return std::min(block.size, static_cast<size_t>(st.st_size));
}

void UnmapSharedBlock(SharedBlock* block) {
    if (block->data) munmap(block->data, block->size);
    if (block->fd >= 0) close(block->fd);
    *block = {};
}

void RemoveSharedBlock(std::string_view name) { shm_unlink(SharedObjectName(name).c_str()); }

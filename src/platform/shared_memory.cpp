// Named shared-memory blocks: POSIX shm objects mapped into the processes that share them.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/platform.h"

namespace {

// The shm object name is a slash, then TAVREN_SHM_PREFIX when it is set, then the name; e.g.
// prefix "t1" and name "audio" give "/t1audio".
std::string ObjectName(std::string_view name) {
    const char* prefix = std::getenv("TAVREN_SHM_PREFIX");
    std::string object = "/";
    if (prefix) object += prefix;
    object += name;
    return object;
}

// The descriptor is closed whether or not the mapping succeeds, since a mapping outlives its
// descriptor; on failure the block keeps the cleared value its caller gave it.
int MapWhole(int fd, size_t size, SharedBlock* block) {
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (data == MAP_FAILED) return -1;
    block->data = static_cast<uint8_t*>(data);
    block->size = size;
    return 0;
}

}  // namespace

// Opens the object or creates it, grows it to at least `size` bytes (a larger object is never
// shrunk), reserves the storage and maps exactly `size` bytes; with `exclusive`, an existing
// object fails, and a size of 0 fails before anything is opened.
int MapSharedBlock(std::string_view name, size_t size, bool exclusive, SharedBlock* block) {
    *block = {};
    if (size == 0) return -1;
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    int fd = shm_open(ObjectName(name).c_str(), flags, 0600);
    if (fd < 0) return -1;
    struct stat st{};
    if (fstat(fd, &st) != 0 || (static_cast<uint64_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) ||
        posix_fallocate(fd, 0, static_cast<off_t>(size)) != 0) {
        // Without the memory reserved, a later access to the mapping could kill the process.
        close(fd);
        return -1;
    }
    return MapWhole(fd, size, block);
}

// Maps an object that already exists at its current size; a missing or empty object gives -1.
int OpenSharedBlock(std::string_view name, SharedBlock* block) {
    *block = {};
    int fd = shm_open(ObjectName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        close(fd);
        return -1;
    }
    return MapWhole(fd, static_cast<size_t>(st.st_size), block);
}

void UnmapSharedBlock(SharedBlock* block) {
    // A block without data is only cleared, so a second unmap does nothing.
    if (block->data) munmap(block->data, block->size);
    *block = {};
}

// Only the name goes; mappings already made stay usable until they are unmapped.
void RemoveSharedBlock(std::string_view name) { shm_unlink(ObjectName(name).c_str()); }

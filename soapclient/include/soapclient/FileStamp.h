#pragma once
// What tells one version of a file from another without reading it, and
// what was made of a file's contents kept while the file shows the same
// version: a file read at every click is then looked at, not read.

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vindral {

// A file's identity, size and times.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

// nullopt when path cannot be looked at.
std::optional<FileStamp> stampOf(const char* path);

// A file's times advance by the kernel's clock tick, so two writes of the
// same size within one tick look alike. False for a version changed so
// recently that such a twin may still follow it.
bool settled(const FileStamp& stamp);

// What read made of the file at a path, by path, kept as long as the file
// shows the stamp it had while it was read; a version too recent to tell
// from its twin is read again every time. Shared by the threads of a process.
template <class T>
class KeptByStamp {
public:
    // read(path) gives the value; what it throws passes through, and nothing
    // is kept.
    template <class Read>
    T get(const std::string& path, Read&& read) {
        const std::optional<FileStamp> before = stampOf(path.c_str());
        if (before) {
            const std::lock_guard lock(mutex_);
            if (const auto kept = kept_.find(path); kept != kept_.end() && kept->second.stamp == *before)
                return kept->second.value;
        }
        T value = read(path);
        const std::optional<FileStamp> after = stampOf(path.c_str());
        const std::lock_guard lock(mutex_);
        if (before && after && *before == *after && settled(*after))
            kept_.insert_or_assign(path, Kept{*after, value});
        else
            kept_.erase(path);
        return value;
    }

private:
    struct Kept {
        FileStamp stamp;
        T value;
    };
    std::mutex mutex_;
    std::map<std::string, Kept> kept_;
};

}  // namespace vindral

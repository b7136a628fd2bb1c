#pragma once
// A fresh folder for a benchmark's files on the disk the build is on (RX4_BENCH_FILES, the build's bench
// folder), never in memory: the stores there pay the same syncs as rx4host's files. Removed with all in
// it when it goes.
#include <linux/magic.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class BenchFolder {
  public:
    explicit BenchFolder(const std::string& name) {
        std::string pattern = std::string(RX4_BENCH_FILES) + "/" + name + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            why_ = "no folder can be made in " RX4_BENCH_FILES;
            return;
        }
        path_ = pattern;
        struct statfs fs {};
        if (statfs(pattern.c_str(), &fs) != 0)
            why_ = "the file system of " + pattern + " cannot be told";
        else if (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC)
            why_ = pattern + " is in memory: its files would pay no sync";
    }
    ~BenchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Why the folder cannot serve (empty when it can).
    const std::string& Why() const { return why_; }

  private:
    std::filesystem::path path_;
    std::string why_;
};

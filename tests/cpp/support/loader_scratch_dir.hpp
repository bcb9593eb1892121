// A fresh temporary directory per test for the file loaders and the container's dumps, removed
// with everything in it when the object goes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

class ScratchDirectory {
  public:
    ScratchDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "hp_loaders_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed for " << pattern;
        }
        path_ = pattern;
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    /// The full path of `name` inside the directory; the file need not exist.
    std::string path(const std::string& name) const { return (path_ / name).string(); }

    /// Writes `text` byte for byte into `name` and returns its full path.
    std::string write(const std::string& name, const std::string& text) const {
        const std::string full = path(name);
        std::ofstream(full, std::ios::binary) << text;
        return full;
    }

    /// The bytes of `name`.
    std::string read(const std::string& name) const {
        std::ifstream file(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

  private:
    std::filesystem::path path_;
};

}  // namespace test_support

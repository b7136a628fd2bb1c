// A folder of the running test's own under the system's temporary folder, empty when it is made and gone
// when the test ends: named by the kind of test, gtest's random seed and the test's name, so that tests
// run at once (ctest -j) never share one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace support {

inline std::filesystem::path MakeTestDir(const std::string& kind) {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("rx4-" + kind + "-" + std::to_string(unit.random_seed()) + "-" + unit.current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace support

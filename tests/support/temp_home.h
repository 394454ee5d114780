#pragma once

#include <string>

namespace velmaris::test {

// Points HOME at a fresh temporary folder (once per process) and returns it.
// Must run before the log unit starts, so the data folder is private to the test.
const std::string& private_home();

// A fresh empty folder under the private HOME.
std::string make_temp_dir(const std::string& prefix = "t");

// Whole file as bytes; empty when it cannot be read.
std::string read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::string& bytes);

}  // namespace velmaris::test

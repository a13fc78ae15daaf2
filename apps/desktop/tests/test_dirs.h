#pragma once
// Temporary folders, small files and JSON texts for the shell's tests.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "zelvane/base/test_support.h"
#include "zelvane/process/test_support.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {

using base::test::slurp;
using base::test::TempDir;
using base::test::write_file;
using process::test::ScopedEnv;

// A temporary folder that XDG_DATA_HOME names while the test runs, so that
// the application's data folder (projects, media, indexes) lies below it.
class DataHomeTest : public ::testing::Test {
 protected:
  TempDir dir_;

 private:
  ScopedEnv data_home_{"XDG_DATA_HOME", dir_.path().string()};
};

// A JSON text the test knows to be valid.
inline project_model::JsonValue parse(std::string_view text) { return project_model::parse_json_text(text).value(); }

// `text` written as a JSON string.
inline std::string json_text(std::string_view text) {
  std::string out;
  project_model::append_json_string(out, text);
  return out;
}

}  // namespace zelvane::desktop

/*
 * Checks where the library looks for a Python interpreter, a virtual environment, llama-server and
 * the sd command line program, using small file trees in a temporary folder. The fixture redirects
 * the resources folder into that tree, and most lookups read an environment map through
 * lookup(env), so what the test machine has installed does not decide the answers. A typical test
 * asks the same question again after each file it adds or removes, so its steps depend on their
 * order.
 */
#include "zelvane/local_ai/runtime_discovery.h"

#include <gtest/gtest.h>

#include "zelvane/local_ai/test_support.h"

namespace zelvane::local_ai {
namespace {

using test::TempDir;

namespace fs = std::filesystem;
using test::Env;
using test::lookup;
using test::touch;
using test::write_script;

// The resources override outlives a single test object, so TearDown has to clear it; otherwise
// later tests in this program would still be pointed at this test's folder. SetUp only names the
// folder: a test that wants something found there creates it.
class RuntimeDiscovery : public ::testing::Test {
 protected:
  void SetUp() override { set_resources_dir_override(dir.path() / "resources"); }
  void TearDown() override { set_resources_dir_override(std::nullopt); }
  TempDir dir;
};

TEST_F(RuntimeDiscovery, InterpreterNamesInsideARuntimeAndAVirtualEnvironment) {
  const fs::path venv = dir.path() / "venv";
  EXPECT_EQ(venv_python_path(venv), std::nullopt);
  touch(venv / "bin" / "python");
  EXPECT_EQ(venv_python_path(venv), (venv / "bin" / "python").string());
  fs::create_directories(venv / "bin" / "python3");  // a folder of that name counts for a venv
  // bin/python from the step above is still there, so this also shows that python3 is preferred to
  // python.
  EXPECT_EQ(venv_python_path(venv), (venv / "bin" / "python3").string());
  // The built Windows forms are gone.
  touch(dir.path() / "win" / "Scripts" / "python.exe");
  EXPECT_EQ(venv_python_path(dir.path() / "win"), std::nullopt);

  const fs::path runtime = dir.path() / "python-runtime";
  fs::create_directories(runtime / "bin" / "python3");  // ... but not inside the downloaded runtime
  EXPECT_FALSE(python_runtime_installed(runtime));
  // The folder has to go before a file can take its name.
  fs::remove(runtime / "bin" / "python3");
  touch(runtime / "bin" / "python3");
  EXPECT_EQ(runtime_python_exe(runtime), runtime / "bin" / "python3");
  touch(dir.path() / "other" / "python.exe");
  EXPECT_FALSE(python_runtime_installed(dir.path() / "other"));
}

TEST_F(RuntimeDiscovery, AVirtualEnvironmentNeedsAnAbsolutePathAndAMarkerFile) {
  const fs::path venv = dir.path() / "env";
  touch(venv / "bin" / "python3");
  // The marker belongs two levels above the interpreter: for env/bin/python3 it is env/pyvenv.cfg.
  const std::string interpreter = (venv / "bin" / "python3").string();
  EXPECT_FALSE(is_python_venv(interpreter));
  fs::create_directories(venv / "pyvenv.cfg");
  EXPECT_FALSE(is_python_venv(interpreter)) << "a folder named pyvenv.cfg";
  fs::remove(venv / "pyvenv.cfg");
  touch(venv / "pyvenv.cfg");
  EXPECT_TRUE(is_python_venv(interpreter));
  EXPECT_FALSE(is_python_venv("python3"));
  EXPECT_FALSE(is_python_venv("env/bin/python3"));
  EXPECT_FALSE(is_python_venv("/python3"));  // no grandparent folder
}

TEST_F(RuntimeDiscovery, TheDownloadedRuntimeComesFirstThenTheSecondLocation) {
  const fs::path models = dir.path() / "models";
  const fs::path home = dir.path() / "home";
  // PATH names a folder that is never created, so an interpreter installed on the test machine
  // cannot satisfy the first check.
  const Env env{{"HOME", home.string()}, {"PATH", (dir.path() / "empty-path").string()}};
  EXPECT_EQ(find_python_runtime(models, lookup(env)), std::nullopt);
  touch(home / ".cache/quorval/models/python-runtime/bin/python3");
  EXPECT_EQ(find_python_runtime(models, lookup(env)),
            (home / ".cache/quorval/models/python-runtime/bin/python3").string());
  touch(models / "python-runtime/bin/python3");
  // The copy under home is still in place, so the changed answer shows that the models folder is
  // asked first.
  EXPECT_EQ(find_python_runtime(models, lookup(env)), (models / "python-runtime/bin/python3").string());
}

TEST_F(RuntimeDiscovery, InterpretersOnPathAreProbedAndAnsweredByName) {
  const fs::path bin = dir.path() / "bin";
  write_script(bin / "python3.14", "exit 1");
  write_script(bin / "python3", "exit 0");
  write_script(bin / "python", "exit 0");
  // The first PATH entry does not exist and must not end the search.
  Env env{{"PATH", (dir.path() / "nothing").string() + ":" + bin.string()}};
  // python3.14 is present but its probe exits with 1, so the next name is tried. The answer is the
  // bare name, not the path.
  EXPECT_EQ(find_python_interpreter(lookup(env)), "python3");
  EXPECT_EQ(find_python_runtime(dir.path() / "models", lookup(env)), "python3");
  write_script(bin / "python3", "exit 3");
  EXPECT_EQ(find_python_interpreter(lookup(env)), "python");
  fs::remove(bin / "python");
  // python3.14 and python3 are still on PATH, but both fail their probe, which is the same as
  // having none.
  EXPECT_EQ(find_python_interpreter(lookup(env)), std::nullopt);

  // A virtual environment in the scripts folder wins without a probe.
  touch(dir.path() / "resources/.venv/bin/python3");
  EXPECT_EQ(find_python_interpreter(lookup(env)), (dir.path() / "resources/.venv/bin/python3").string());
}

TEST_F(RuntimeDiscovery, PathIsSplitAtColons) {
  const Env env{{"PATH", "/a::/b:"}};
  // The text splits into "/a", "", "/b" and ""; each empty piece, the one after the last colon
  // included, stands for the current folder. An unset PATH gives no entries at all, not a single
  // ".".
  EXPECT_EQ(path_entries(lookup(env)), (std::vector<fs::path>{"/a", ".", "/b", "."}));
  EXPECT_TRUE(path_entries(lookup(Env{})).empty());
}

TEST_F(RuntimeDiscovery, LlamaServerIsFoundByVariableFolderOrPath) {
  const fs::path models = dir.path() / "models";
  const fs::path on_path = dir.path() / "tools";
  Env env{{"HOME", (dir.path() / "home").string()}, {"PATH", "/nonexistent:" + on_path.string()}};
  EXPECT_FALSE(find_llama_server(models, lookup(env)));
  env["LLAMA_SERVER_BIN"] = "/does/not/exist";
  // A variable that is not blank is accepted without a check that the file exists; one holding
  // only spaces counts as unset.
  EXPECT_TRUE(find_llama_server(models, lookup(env)));
  env["LLAMA_SERVER_BIN"] = "  ";
  EXPECT_FALSE(find_llama_server(models, lookup(env)));

  fs::create_directories(models / "llama-runtime" / "llama-server");  // a folder is not the program
  EXPECT_FALSE(find_llama_server(models, lookup(env)));
  touch(models / "llama-runtime" / "bin" / "llama-server");
  EXPECT_TRUE(llama_server_in_dir(models / "llama-runtime"));
  EXPECT_TRUE(find_llama_server(models, lookup(env)));
  // Each location is removed before the next is filled, so every success below can come only from
  // the file just created. This shows that each place is enough, not which one wins.
  fs::remove_all(models);

  touch(dir.path() / "home/.cache/quorval/models/llama-runtime/llama-server");
  EXPECT_TRUE(find_llama_server(models, lookup(env)));
  fs::remove_all(dir.path() / "home");
  touch(dir.path() / "resources/llama/bin/llama-server");
  EXPECT_TRUE(find_llama_server(models, lookup(env)));
  fs::remove_all(dir.path() / "resources");
  touch(on_path / "llama-server");
  EXPECT_TRUE(find_llama_server(models, lookup(env)));
  touch(dir.path() / "exe-only" / "llama-server.exe");
  EXPECT_FALSE(llama_server_in_dir(dir.path() / "exe-only"));
}

TEST_F(RuntimeDiscovery, SdCliNamesLieDirectlyInTheFolder) {
  for (const char* name : {"sd-cli-cuda", "sd-cli-vulkan", "sd-cli-cpu", "sd-cli", "sd"}) {
    // A fresh folder for each name keeps one name's file from answering for another.
    TempDir folder;
    touch(folder.path() / name);
    EXPECT_TRUE(sd_cli_present(folder.path())) << name;
  }
  // Three near misses together: the right name one level too deep, a Windows name, and a folder
  // named like the program.
  TempDir folder;
  touch(folder.path() / "bin" / "sd-cli");
  touch(folder.path() / "sd.exe");
  fs::create_directories(folder.path() / "sd");
  EXPECT_FALSE(sd_cli_present(folder.path()));
}

}  // namespace
}  // namespace zelvane::local_ai

// The catalogue baseline: one line per command in variant-index order, each the
// default form of its payload, read and written back byte for byte.

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "zelvane/project_model/editor_command_read.h"
#include "zelvane/project_model/editor_command_write.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::project_model {
namespace {

TEST(EditorCommandCatalogue, DefaultFormsReadAndWriteBackByteForByte) {
  std::ifstream in(ZELVANE_SAMPLES "/commands/catalogue.jsonl");
  ASSERT_TRUE(in) << "missing samples/commands/catalogue.jsonl";
  std::string line;
  std::size_t index = 0;
  while (std::getline(in, line)) {
    SCOPED_TRACE(line);
    ASSERT_LT(index, kEditorCommandCount);
    auto command = editor_command_from_value(*parse_json_text(line));
    ASSERT_TRUE(command.has_value()) << command.error();
    EXPECT_EQ(command->index(), index);
    EXPECT_EQ(editor_command_index(command->tag()), index);
    EXPECT_EQ(editor_command_to_json_text(*command), line);
    ++index;
  }
  EXPECT_EQ(index, kEditorCommandCount);
}

// The sample commands of zelvane-dev read-command stay readable (or, for the
// bad one, refused with its message).
TEST(EditorCommandCatalogue, SampleCommands) {
  const auto read_file = [](const std::string& name) {
    std::ifstream in(std::string(ZELVANE_SAMPLES "/commands/") + name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto value = parse_json_text(text);
    if (!value) return "parse: " + value.error();
    auto command = editor_command_from_value(*value);
    return command ? editor_command_to_json_text(*command) : "err " + command.error();
  };
  EXPECT_EQ(
      read_file("split.json"),
      R"({"type":"splitElements","payload":{"elements":[{"trackId":"t1","elementId":"e1"}],"splitTime":5000000,"retainSide":"both"}})");
  EXPECT_EQ(read_file("batch.json").rfind(R"({"type":"batch","payload":{"commands":[{"type":"deleteElements")", 0), 0u);
  EXPECT_EQ(read_file("bad-tick.json"), "err invalid type: floating point `1.5`, expected i64");
}

}  // namespace
}  // namespace zelvane::project_model

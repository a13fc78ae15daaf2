// The catalogue baseline: one line per command in variant-index order, each the
// default form of its payload, read and written back byte for byte.

#include <fstream>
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

}  // namespace
}  // namespace zelvane::project_model

#!/usr/bin/env bash
# The interface's copy of the command table (web/src/command-table.ts) is the
# one `zelvane-dev catalogue --typescript` writes from the core's table.
#   command_table_test.sh ZELVANE_DEV COMMAND_TABLE_TS
set -u
tool="$1"
file="$2"
if ! written="$("$tool" catalogue --typescript)"; then
  echo "FAIL: $tool catalogue --typescript failed"
  exit 1
fi
if ! diff -u "$file" <(printf '%s\n' "$written"); then
  echo "FAIL: $file differs from the core's command table; write it again with"
  echo "  $tool catalogue --typescript > $file"
  exit 1
fi
echo "command-table.ts matches the core's table"

#!/usr/bin/env bash
# The README's table of what each set-up command installs names the packages tools/run installs.
# Usage: check_readme_packages.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
readme_row() {
  grep "^| \`tools/run $1\` |" "$source_dir/README.md" | sed 's/^| `[^`]*` | //' |
    grep -o '`[^`]*`' | head -1 | tr -d '`'
}
status=0
example=$("$source_dir/tools/run" packages example)
test=$("$source_dir/tools/run" packages test)
if [ "$(readme_row example)" != "$example" ]; then
  echo "README: tools/run example installs '$(readme_row example)'; tools/run: '$example'"
  status=1
fi
if [ "$example $(readme_row test)" != "$test" ]; then
  echo "README: tools/run test installs '$example $(readme_row test)'; tools/run: '$test'"
  status=1
fi
exit $status

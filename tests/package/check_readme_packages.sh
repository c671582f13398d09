#!/usr/bin/env bash
# The README names the packages each set-up command installs, as tools/run installs them.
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
windows=$("$source_dir/tools/run" packages windows-test)
readme_windows=$(tr '\n' ' ' <"$source_dir/README.md" | grep -o 'It installs what is missing as `tools/run test` does (`[^`]*`' |
  sed 's/.*(`//; s/`$//')
if [ "$readme_windows" != "$windows" ]; then
  echo "README: tools/run windows-test installs '$readme_windows'; tools/run: '$windows'"
  status=1
fi
exit $status

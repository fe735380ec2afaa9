#!/usr/bin/env bash
# Every shell script of the clone through shellcheck, at warning level: the files
# ending in .sh and those whose first line names a shell (.ci/run, ...).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/setup.sh

scripts=()
while IFS= read -r -d '' file; do
  case $file in
  *.sh) scripts+=("$file") ;;
  *) head -n 1 "$file" 2> /dev/null | grep -qE '^#!.*\b(ba|da|k)?sh\b' && scripts+=("$file") ;;
  esac
done < <(git ls-files -z --cached --others --exclude-standard)
shellcheck -S warning "${scripts[@]}"
echo "shellcheck: ${#scripts[@]} scripts, no warnings."

#!/usr/bin/env bash
# scripts/check-layers on a copy of the sources: it passes on them as they are, and fails, naming
# file and line, once a lower layer includes a higher one's header or a folder is left out of
# the rule.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source_dir"
git ls-files -z --cached --others --exclude-standard -- '*.h' '*.cpp' README.md scripts/check-layers |
  xargs -0 cp --parents -t "$work"
cd "$work"
git init -q . && git add -A

scripts/check-layers >/dev/null || { echo "FAIL: the sources as they are were refused"; exit 1; }

expect_refused() {  # FILE LINE-ADDED WHAT-THE-REPORT-NAMES
  cp "$1" "$1.kept"
  sed -i "1a $2" "$1"
  git add -A
  if out=$(scripts/check-layers); then
    echo "FAIL: $1 with '$2' passed"
    exit 1
  fi
  grep -qF "$3" <<<"$out" || { echo "FAIL: the report does not name '$3': $out"; exit 1; }
  mv "$1.kept" "$1"
}
expect_refused ops/context.h '#include "console/model/console_model.h"' 'ops/context.h:2: includes "console/model/console_model.h"'
expect_refused station/run.h '#include "cli/run_plan.h"' 'station/run.h:2: includes "cli/run_plan.h"'
expect_refused target/mcu_models.h '#include "image/image_held.h"' 'target/mcu_models.h:2'
mkdir -p serve && echo '#include "common/clock.h"' >serve/server.cpp && git add -A
out=$(scripts/check-layers) && { echo "FAIL: a folder outside the rule passed"; exit 1; }
grep -qF "serve/server.cpp:1: its folder is not in the layer rule" <<<"$out"
echo "check-layers: passes on the sources, refuses every planted include"

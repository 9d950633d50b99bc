#!/usr/bin/env bash
# Configures a Release build in the folder given and builds what its program
# folder (<folder>/app) holds: the program under both names, VIQA with its
# files, vresm, the writer stand-ins with the simulated bridge libraries, the
# message map and kl63reg. The tests, fuzz targets and benchmarks are left
# for ./test.sh; ./run.sh calls this.
#   scripts/build-app.sh [--commands] BUILD-FOLDER
# --commands configures and prints every command a first build runs, one a
# line, building nothing.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
list=0
if [ "${1:-}" = "--commands" ]; then
  list=1
  shift
fi
build=${1:?usage: scripts/build-app.sh [--commands] BUILD-FOLDER}
# The one target the program folder's content depends on.
targets=(kl63_app_files)

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ "$list" = 1 ]; then
  exec ninja -C "$build" -t commands "${targets[@]}"
fi
echo "Building the program folder $build/app: the program, VIQA, vresm, the writer stand-ins," \
     "the message map and kl63reg (the first time takes minutes, see README.md)"
cmake --build "$build" --target "${targets[@]}"

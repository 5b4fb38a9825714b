#!/usr/bin/env bash
# Builds one of the two programs and runs it. When its settings name no
# service, it runs against the demo services instead, which stop with it.
#
#   demo/run-program.sh PROGRAM TARGET_DIR CONFIG_VARIABLE HOST_KEY [ARG...]
#   e.g. demo/run-program.sh Vindral postcode VINDRAL_CONFIG AddressServiceHost
set -euo pipefail

program=$1 target_dir=$2 config_variable=$3 host_key=$4
shift 4
cd "$(dirname "${BASH_SOURCE[0]}")/.."

./scripts/install-deps.sh
./scripts/configure.sh default
cmake --build --preset default --target "$program"
executable="build/$target_dir/$program"

config=${!config_variable:-}
[ -n "$config" ] || config="${XDG_CONFIG_HOME:-${HOME:-}/.config}/$program/$program.conf"
if [ -f "$config" ] && grep -Eq "^[[:space:]]*${host_key}[[:space:]]*=[[:space:]]*[^[:space:]]" "$config"; then
  exec "$executable" "$@"
fi
echo "$program: no $host_key in $config; running against the demo services."
exec demo/start-demo.sh "$executable" "$@"

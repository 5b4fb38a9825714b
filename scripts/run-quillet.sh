#!/usr/bin/env bash
# Builds and runs Quillet, against the demo services unless an application
# service is configured ($QUILLET_CONFIG or ~/.config/Quillet/Quillet.conf).
set -euo pipefail
exec "$(dirname "${BASH_SOURCE[0]}")/../demo/run-program.sh" Quillet servicetest QUILLET_CONFIG ApplicationServiceHost "$@"

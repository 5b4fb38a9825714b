#!/usr/bin/env bash
# Builds and runs Vindral, against the demo services unless an address
# service is configured ($VINDRAL_CONFIG or ~/.config/Vindral/Vindral.conf).
set -euo pipefail
exec "$(dirname "${BASH_SOURCE[0]}")/../demo/run-program.sh" Vindral postcode VINDRAL_CONFIG AddressServiceHost "$@"

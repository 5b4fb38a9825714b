#!/usr/bin/env bash
# Starts the demo address service (HTTPS) and application service (HTTP) on
# 127.0.0.1, each on a free port, with a throwaway CA, certificate and
# credentials made for this run only, and writes settings files for Vindral
# and Quillet that point at them. Installed as vindral-demo.
#
#   start-demo.sh [--replace-settings]   runs until interrupted (Ctrl-C); the
#                                        programs' own settings files point
#                                        at the demo meanwhile (see below)
#   start-demo.sh COMMAND [ARG...]       runs COMMAND with VINDRAL_CONFIG and
#                                        QUILLET_CONFIG set, then stops
#
# Without COMMAND, each program's settings file (the one VINDRAL_CONFIG or
# QUILLET_CONFIG names, else ~/.config/<Program>/<Program>.conf) that does not
# exist is written, and removed again when the demo stops, unless it was
# changed meanwhile. One that exists is left alone, unless
# --replace-settings is given: then it is moved aside for the demo's run and
# put back when it stops.
#
# Everything it started is stopped, and its temp dir removed, when it ends.
set -euo pipefail

demo_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

replace_settings=false
case "${1:-}" in
  --replace-settings)
    replace_settings=true
    shift
    [ $# -eq 0 ] || { echo "start-demo: --replace-settings takes no command" >&2; exit 2; }
    ;;
  -h | --help)
    sed -n '2,/^$/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
    exit 0
    ;;
  -*)
    echo "start-demo: unknown option $1 (try --help)" >&2
    exit 2
    ;;
esac

for tool in php openssl socat; do
  command -v "$tool" >/dev/null || {
    echo "start-demo: $tool is missing (in a source tree, scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vindral-demo.XXXXXXXX")
chmod 700 "$work"
pids=()

# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  restore_settings
  rm -rf "$work"
}

# The user's settings files that this run wrote or moved aside: each entry
# is "target|written copy|saved original" (saved empty: there was none).
settings_changed=()

# shellcheck disable=SC2317  # run by cleanup
restore_settings() {
  local entry target copy saved
  for entry in "${settings_changed[@]}"; do
    IFS='|' read -r target copy saved <<<"$entry"
    if [ -n "$saved" ]; then
      mv -f "$saved" "$target" && echo "start-demo: put back $target"
    elif cmp -s "$target" "$copy"; then
      rm -f "$target" && echo "start-demo: removed $target"
    else
      echo "start-demo: left $target, which was changed while the demo ran"
    fi
  done
}

# The settings file that program reads: the one its variable names, else
# the default under XDG_CONFIG_HOME (when absolute) or ~/.config.
settings_path() {
  local program=$1 variable=$2
  if [ -n "${!variable:-}" ]; then
    echo "${!variable}"
    return
  fi
  local base="${XDG_CONFIG_HOME:-}"
  case "$base" in /*) ;; *) base="$HOME/.config" ;; esac
  echo "$base/$program/$program.conf"
}

# Taken now: this script sets both variables for COMMAND further down.
vindral_target=$(settings_path Vindral VINDRAL_CONFIG)
quillet_target=$(settings_path Quillet QUILLET_CONFIG)

# Points program's own settings file (target) at the demo, as the header
# says.
use_demo_settings() {
  local program=$1 variable=$2 copy=$3 target=$4 saved=""
  if [ -e "$target" ] || [ -L "$target" ]; then
    if [ "$replace_settings" != true ]; then
      echo "  $program: $target is left alone; to use the demo: $variable=$copy $program"
      return
    fi
    saved=$(mktemp "$target.before-demo.XXXXXX")
    mv -f "$target" "$saved"
    settings_changed+=("$target|$copy|$saved")
    cp "$copy" "$target"
    echo "  $program: $target points at the demo (yours is in $saved until the demo stops)"
    return
  fi
  mkdir -p "$(dirname "$target")"
  cp "$copy" "$target"
  settings_changed+=("$target|$copy|")
  echo "  $program: $target written; it is removed when the demo stops"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

random_hex() { od -An -N"$1" -tx1 /dev/urandom | tr -d ' \n'; }

# shellcheck disable=SC2016  # PHP code, not shell
# Below the kernel's range for outgoing connections (32768 up), so that a
# connection made meanwhile cannot take the port before the service binds it.
free_port() {
  php -r 'for ($i = 0; $i < 200; $i++) {
            $port = random_int(20000, 32767);
            $s = @stream_socket_server("tcp://127.0.0.1:$port");
            if ($s !== false) { echo $port; exit(0); }
          }
          exit(1);'
}

# --- throwaway CA and server certificate -----------------------------------
# The CA key signs one certificate and is deleted at once: nothing else can
# ever be signed with it.
pki="$work/pki"
mkdir -m 700 "$pki"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$pki/ca.key" -out "$pki/ca.pem" -days 2 -subj "/CN=Vindral demo CA $(random_hex 4)" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>"$pki/openssl.log"
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$pki/server.key" -out "$pki/server.csr" -subj "/CN=localhost" 2>>"$pki/openssl.log"
cat >"$pki/server.ext" <<EOF
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EOF
openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial \
  -out "$pki/server.pem" -days 2 -extfile "$pki/server.ext" 2>>"$pki/openssl.log"
rm -f "$pki/ca.key" "$pki/server.csr" "$pki/ca.srl"

# --- credentials, made up per run ------------------------------------------
address_user="demo_$(random_hex 4)"
address_password=$(random_hex 16)
application_password=$(random_hex 16)

# --- address service: php on a private port behind a TLS front -------------
address_port=$(free_port)
address_backend_port=$(free_port)
while [ "$address_backend_port" = "$address_port" ]; do address_backend_port=$(free_port); done
mkdir -m 700 "$work/address"
# shellcheck disable=SC2030  # settings for this service's process only
(
  export DEMO_STATE_DIR="$work/address"
  export DEMO_ENDPOINT="https://localhost:$address_port/address/soap.php"
  export DEMO_ADDRESS_USER="$address_user" DEMO_ADDRESS_PASSWORD="$address_password"
  export DEMO_ADDRESS_SERVICE_HOST=localhost DEMO_ADDRESS_NAMESPACE_HOST=localhost
  exec php -d soap.wsdl_cache_enabled=0 -d display_errors=0 -d log_errors=1 \
    -S "127.0.0.1:$address_backend_port" -t "$demo_dir/address" "$demo_dir/address/router.php"
) </dev/null >"$work/address.log" 2>&1 &
pids+=($!)
socat "OPENSSL-LISTEN:$address_port,bind=127.0.0.1,reuseaddr,fork,cert=$pki/server.pem,key=$pki/server.key,verify=0,openssl-min-proto-version=TLS1.2" \
  "TCP:127.0.0.1:$address_backend_port" </dev/null >"$work/tls.log" 2>&1 &
pids+=($!)

# --- application service: plain HTTP ----------------------------------------
application_port=$(free_port)
mkdir -m 700 "$work/application"
# shellcheck disable=SC2031  # settings for this service's process only
(
  export DEMO_STATE_DIR="$work/application"
  export DEMO_ENDPOINT="http://localhost:$application_port/wsa/wsa1"
  export DEMO_APPLICATION_SERVICE_ID=ZarnDealer DEMO_APPLICATION_PASSWORD="$application_password"
  exec php -d soap.wsdl_cache_enabled=0 -d display_errors=0 -d log_errors=1 \
    -S "127.0.0.1:$application_port" -t "$demo_dir/application" "$demo_dir/application/router.php"
) </dev/null >"$work/application.log" 2>&1 &
pids+=($!)

# --- wait until both answer (the address service through TLS, checked
# against the throwaway CA, as the programs will) ----------------------------
# shellcheck disable=SC2016  # PHP code, not shell
answers() {
  php -r '$ctx = stream_context_create(["ssl" => ["cafile" => $argv[2], "peer_name" => "localhost"]]);
          exit(@file_get_contents($argv[1], false, $ctx) === false ? 1 : 0);' "$1" "$pki/ca.pem"
}
address_wsdl_url="https://localhost:$address_port/address/soap?wsdl"
application_wsdl_url="http://127.0.0.1:$application_port/wsa/wsa1?wsdl"
ready=false
for _ in $(seq 1 100); do
  if answers "$address_wsdl_url" && answers "$application_wsdl_url"; then
    ready=true
    break
  fi
  sleep 0.2
done
if [ "$ready" != true ]; then
  echo "start-demo: the demo services did not answer; their logs:" >&2
  tail -n 20 "$work/address.log" "$work/tls.log" "$work/application.log" >&2 || true
  exit 1
fi

# --- settings files for the two programs (owner-only: they hold passwords) --
umask 077
vindral_config="$work/Vindral.conf"
quillet_config="$work/Quillet.conf"
cat >"$vindral_config" <<EOF
[General]
AddressServiceHost=localhost
AddressServicePort=$address_port
AddressNamespaceHost=localhost
AddressServiceUser=$address_user
AddressServicePassword=$address_password
CACertificates=$pki/ca.pem
EOF
cat >"$quillet_config" <<EOF
[General]
ApplicationServiceHost=localhost
ApplicationServicePort=$application_port
ApplicationWsdlPath=$work/application
TestServiceId=ZarnDealer
TestPassword=$application_password
EOF
chmod 600 "$vindral_config" "$quillet_config"
export VINDRAL_CONFIG="$vindral_config" QUILLET_CONFIG="$quillet_config"

cat <<EOF
Demo services are running on 127.0.0.1:
  address service      https://localhost:$address_port/address/soap.php  (WSDL: $address_wsdl_url)
  application service  http://localhost:$application_port/wsa/wsa1  (WSDL: $work/application/verzaanvraag.wsdl)
  CA certificate       $pki/ca.pem
  Vindral settings     VINDRAL_CONFIG=$vindral_config
  Quillet settings     QUILLET_CONFIG=$quillet_config
Credentials are random for this run and kept only in those settings files.
EOF

if [ $# -gt 0 ]; then
  # In the background (stdin kept) so that a signal to this script is
  # handled at once and the cleanup stops the command as well.
  "$@" <&0 &
  command_pid=$!
  pids=("$command_pid" "${pids[@]}")
  status=0
  wait "$command_pid" || status=$?
  exit "$status"
fi

echo "Settings files of the programs:"
use_demo_settings Vindral VINDRAL_CONFIG "$vindral_config" "$vindral_target"
use_demo_settings Quillet QUILLET_CONFIG "$quillet_config" "$quillet_target"
cat <<EOF
Start Vindral or Quillet from the menu, or in another terminal.
To stop the demo: press Ctrl-C here, or run: kill $$
EOF
# Wakes on a signal (the traps above end the script) or when a service dies.
wait -n "${pids[@]}" || true
echo "start-demo: a demo service stopped unexpectedly; see its log above" >&2
tail -n 20 "$work/address.log" "$work/tls.log" "$work/application.log" >&2 || true
exit 1

# Sourced by the scripts that need an X server of their own.
#   start_x_server DIR [WIDTHxHEIGHTxDEPTH]
#     starts Xvfb on a display number that the server itself finds free and
#     reports (-displayfd), so that scripts started at the same time never
#     share one; exports DISPLAY and XAUTHORITY (a cookie of its own). The
#     server never resets: an X server resets when its last client leaves,
#     which takes the root window's properties with it (the accessibility
#     bus's address that its launcher left there) and refuses a client that
#     connects meanwhile.
#   stop_x_server
#     ends it; safe to call twice or when start_x_server failed.
# Needs Xvfb and xauth (package xvfb, xauth).

start_x_server() {
  x_server_dir=$1
  mkdir -p "$x_server_dir"
  x_server_cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  # The server takes every cookie in its file, whatever display it names.
  : >"$x_server_dir/server.auth"
  : >"$x_server_dir/client.auth"
  xauth -q -f "$x_server_dir/server.auth" add :0 . "$x_server_cookie"
  : >"$x_server_dir/display"
  Xvfb -displayfd 3 -auth "$x_server_dir/server.auth" -nolisten tcp -noreset \
    -screen 0 "${2:-1600x1000x24}" 3>"$x_server_dir/display" \
    >"$x_server_dir/xvfb.log" 2>&1 &
  x_server_pid=$!
  # The number arrives once the server accepts connections.
  x_server_tries=0
  until grep -qx '[0-9][0-9]*' "$x_server_dir/display"; do
    if ! kill -0 "$x_server_pid" 2>/dev/null || [ "$x_server_tries" -ge 300 ]; then
      echo "Xvfb did not start:" >&2
      cat "$x_server_dir/xvfb.log" >&2
      stop_x_server
      return 1
    fi
    x_server_tries=$((x_server_tries + 1))
    sleep 0.1
  done
  DISPLAY=:$(cat "$x_server_dir/display")
  XAUTHORITY=$x_server_dir/client.auth
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$x_server_cookie"
  export DISPLAY XAUTHORITY
}

stop_x_server() {
  if [ -n "${x_server_pid:-}" ]; then
    kill "$x_server_pid" 2>/dev/null || true
    wait "$x_server_pid" 2>/dev/null || true
    x_server_pid=""
  fi
}

# A private virtual X server for a script. Sourced:
#   . scripts/lib/xserver.sh
#   start_xserver WORKDIR    -> exports DISPLAY, sets XSERVER_PID; 1 on failure
#   stop_xserver
# The server picks a free display number and writes it to fd 3. Without
# -noreset it would reset each time its last client leaves, and the next
# client's connection could be refused.

XSERVER_PID=""

start_xserver() {
  local work=$1
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "Xvfb is missing; run scripts/setup.sh to install it" >&2
    return 1
  fi
  Xvfb -displayfd 3 -screen 0 "${XSERVER_SCREEN:-1280x1024x24}" -nolisten tcp -noreset \
    3>"$work/display" 2>"$work/xvfb.log" &
  XSERVER_PID=$!
  local _
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$XSERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    echo "the virtual X server did not start:" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$work/display")"
}

stop_xserver() {
  if [ -n "$XSERVER_PID" ]; then
    kill "$XSERVER_PID" 2>/dev/null || true
    wait "$XSERVER_PID" 2>/dev/null || true
    XSERVER_PID=""
  fi
}

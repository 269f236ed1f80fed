# The show as a process for the shell runs (sourced after
# scripts/lib/xserver.sh): started in the background and waited for, ended
# with Escape, and cleaned up after. The show's process id is in dpid, ""
# once it has been waited for; the scratch directory is $work.

dpid=""

# start_show DIR COMMAND... runs COMMAND in DIR with its output in DIR/log;
# succeeds once the show has said "[demo]: Started" (30 s at most).
start_show() {
  local dir=$1
  shift
  (cd "$dir" && exec "$@" >"$dir/log" 2>&1) &
  dpid=$!
  for _ in $(seq 300); do
    grep -q '\[demo\]: Started' "$dir/log" 2>/dev/null && return 0
    kill -0 "$dpid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '\[demo\]: Started' "$dir/log"
}

# end_show_with_escape WINDOW TENTHS holds Escape on the window (the one
# titled Demo when WINDOW is "") until the show has ended, TENTHS tenths of a
# second at most, if it is still running; its exit status lands in
# show_status.
end_show_with_escape() {
  if kill -0 "$dpid" 2>/dev/null; then
    local window=${1:-$(xdotool search --name '^Demo$' | head -n 1)}
    xdotool windowfocus --sync "$window" keydown Escape
    for _ in $(seq "$2"); do kill -0 "$dpid" 2>/dev/null || break; sleep 0.1; done
    xdotool keyup Escape || true
  fi
  show_status=0
  wait "$dpid" || show_status=$?
  dpid=""
}

# clean_up_show_run [SIGNAL], for the EXIT trap: a show still running gets
# SIGNAL (KILL by default), then the X server and the scratch directory go.
clean_up_show_run() {
  if [ -n "$dpid" ] && kill -0 "$dpid" 2>/dev/null; then kill "-${1:-KILL}" "$dpid" 2>/dev/null || true; fi
  stop_xserver
  rm -rf "$work"
}

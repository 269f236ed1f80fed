# The show's timeline for the scripts, computed from the measure numbers the
# productions use (103 beats per minute, four beats to a measure). Sourced:
#   . scripts/lib/timeline.sh
#   measure_seconds 30         -> 69.903 (show second at which measure 30 begins)
#   video_seconds vire         -> 70     (whole seconds of a rendered video)
#   show_seconds vire          -> 72     (whole seconds of show time to play live)
#   section_middles vire       -> one "name second" line per section

measure_seconds() {
  awk -v m="$1" 'BEGIN { printf "%.3f\n", m * 4 * 60 / 103 }'
}

# How long a rendered video of each production lasts, in whole seconds.
video_seconds() {
  case ${1,,} in
    # The 30 measures end at 69.9 s; the video runs on in black to 70 s.
    vire) awk -v s="$(measure_seconds 30)" 'BEGIN { c = int(s); if (c < s) c++; printf "%d\n", c }' ;;
    kelvo) echo 11 ;; # the glow's ten-second run, not counted in measures
    tesk) echo 30 ;;  # runs on for ever; half a minute shows it
    *) return 1 ;;
  esac
}

# How long a live run plays, in whole show seconds: the default show gets two
# seconds more, so that its last measure surely finishes before Escape.
show_seconds() {
  local s
  s=$(video_seconds "$1") || return 1
  case ${1,,} in
    vire) echo $((s + 2)) ;;
    *) echo "$s" ;;
  esac
}

# The middle of every section, as "name second" lines. The default show: the
# opening (measures 0-4), six still-life sections of four measures each and
# the closing (28-30). kelvo and tesk are not cut in measures.
section_middles() {
  case ${1,,} in
    vire)
      echo "opening $(measure_seconds 2)"
      local k
      for k in 1 2 3 4 5 6; do
        echo "still-life-$k $(measure_seconds $((2 + 4 * k)))"
      done
      echo "closing $(measure_seconds 29)"
      ;;
    kelvo) printf '%s\n' "glow-start 2.5" "glow-middle 5.0" "glow-end 7.5" ;;
    # The pot first shows once the level of detail has changed.
    tesk) printf '%s\n' "pot-1 10.0" "pot-2 18.0" "pot-3 26.0" ;;
    *) return 1 ;;
  esac
}

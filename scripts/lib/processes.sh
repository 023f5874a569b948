# Background programs of a script, for scripts to source: each one started in
# a session of its own (so Ctrl+C in the terminal reaches only the foreground),
# waited for by a line of its output or a file, and stopped one at a time.

# start_program NAME OUTPUT-FILE PROGRAM ARGS...: runs it with its output in
# the file and its input closed; its process id is left in pid_<NAME>.
start_program() {
  local name=$1 output=$2
  shift 2
  setsid "$@" </dev/null >"$output" 2>&1 &
  printf -v "pid_$name" '%s' "$!"
}

# wait_for_text PID FILE TEXT [SECONDS]: until the file holds the text; fails
# when the process ended first or the time (default 30 s) ran out.
wait_for_text() {
  local pid=$1 file=$2 text=$3 limit=$((${4:-30} * 10))
  for ((i = 0; i < limit; i++)); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# wait_for_socket PID PATH [SECONDS]: until the Unix-domain socket exists.
wait_for_socket() {
  local pid=$1 path=$2 limit=$((${3:-30} * 10))
  for ((i = 0; i < limit; i++)); do
    [ -S "$path" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# stop_program NAME [SECONDS]: SIGTERM to pid_<NAME> and wait for its end
# (SIGKILL after the time, default 30 s); nothing when it was never started.
stop_program() {
  local var="pid_$1" limit=$((${2:-30} * 10))
  local pid=${!var:-}
  [ -n "$pid" ] || return 0
  printf -v "$var" '%s' ""
  kill -TERM "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
  for ((i = 0; i < limit; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "$1 did not stop in time: killed" >&2
    kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null || true
}

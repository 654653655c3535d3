#!/usr/bin/env bash
# How long opening a project takes right after another, through the core's
# IPC commands as the interface sends them:
#
#   bench/project_switch.sh TK_IPC LARGE_PROJECT [SMALL_PROJECT]
#
# One tk-ipc process opens the large project, then at once the small one
# (a fresh empty project when none is given), then the large one again and
# closes it; a second process opens the small one alone, the first open of a
# session. A large project of "-" is a second empty one (the smoke run). Each answer's time is printed in milliseconds. The large project's
# check (and its backup, when one is due) is still running behind its open
# when the next open is sent. The run's home is a temporary folder, so the
# backup preference is the default one and the user's own is untouched.
set -euo pipefail

ipc=${1:?tk-ipc binary}
large=${2:?large project folder}
small=${3:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"
fresh() { mkdir -p "$1" && : >"$1/data.sqlite" && echo "$1"; }
[[ -n $small ]] || small=$(fresh "$work/Kecil.tanakora")
[[ $large != - ]] || large=$(fresh "$work/Besar.tanakora")

now_ms() { date +%s%3N; }

# Sends one line and waits for its answer (events are skipped); prints the
# command and the milliseconds it took.
send() {
  local label=$1 line=$2 answer start end
  start=$(now_ms)
  printf '%s\n' "$line" >&"${IPC[1]}"
  while IFS= read -r answer <&"${IPC[0]}"; do
    [[ $answer == event* ]] && continue
    break
  done
  end=$(now_ms)
  [[ $answer == ok* ]] || { echo "ERROR OCCURRED: $label: ${answer:0:200}" >&2; exit 1; }
  printf '%-34s %6d ms\n' "$label" $((end - start))
}

open_line() { printf 'project_open {"path": "%s"}' "$1"; }

coproc IPC { "$ipc"; }
send "open large" "$(open_line "$large")"
send "open small right after it" "$(open_line "$small")"
send "open large again" "$(open_line "$large")"
send "close it at once" "project_close"
exec {IPC[1]}>&-
wait "$IPC_PID"

coproc IPC { "$ipc"; }
send "open small, first of a session" "$(open_line "$small")"
exec {IPC[1]}>&-
wait "$IPC_PID"

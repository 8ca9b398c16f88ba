#!/usr/bin/env bash
# Self-test for scripts/with-session: runs the wrapper in its modes and checks
# what it promises (isolation, exit codes, X + WM, keyring, audio capture,
# teardown on exit and on signals, parallel sessions).
# Prints "N passed, M failed" last; exits non-zero if anything failed.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WS=$(cd "$here/.." && pwd)/with-session
work=$(mktemp -d "${TMPDIR:-/tmp}/ws-test.XXXXXX")
bg_pids=()
# Wrappers still running when we stop get SIGTERM; they tear themselves down.
on_exit() {
	local p
	for p in "${bg_pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
	wait 2>/dev/null
	rm -rf "$work"
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

pass=0 failed=0
check() { # check "description" command...
	local what=$1
	shift
	if "$@"; then
		pass=$((pass + 1))
		printf 'ok   - %s\n' "$what"
	else
		failed=$((failed + 1))
		printf 'FAIL - %s\n' "$what"
	fi
}

# value KEY FILE: the value of KEY=... in a results file written in-session.
value() { sed -n "s/^$1=//p" "$2" 2>/dev/null | head -n1; }

# Helper run inside a session: list every process that carries the
# session's private HOME (pid, start time, name), so afterwards we can tell
# whether any of exactly those processes survived, without being confused by
# whatever else runs on this machine.
cat >"$work/record-pids" <<'EOF'
#!/usr/bin/env bash
for f in $(timeout -k 1 60 grep -lsxzF "HOME=$HOME" /proc/[0-9]*/environ); do
	p=${f#/proc/}; p=${p%/environ}
	{ read -r st <"/proc/$p/stat"; } 2>/dev/null || continue
	set -- ${st##*) }
	[[ $1 == Z ]] && continue
	echo "$p ${20} $(cat "/proc/$p/comm" 2>/dev/null)"
done >"$1"
EOF
chmod +x "$work/record-pids"

# Survivors among recorded processes (same pid and start time, not a zombie).
survivors() {
	local pid start comm st
	[[ -s $1 ]] || { echo "(nothing recorded)"; return; }
	while read -r pid start comm; do
		{ read -r st <"/proc/$pid/stat"; } 2>/dev/null || continue
		set -- ${st##*) }
		[[ $1 != Z && ${20} == "$start" ]] && printf '%s(%s) ' "$pid" "$comm"
	done <"$1"
}
no_survivors() {
	local s
	s=$(survivors "$1")
	[[ -z $s ]] || { echo "  still running: $s" >&2; return 1; }
}
recorded_all() { # recorded_all FILE name... : each daemon was seen in-session
	local n rc=0
	for n in "${@:2}"; do
		awk -v n="$n" '$3 == n { f = 1 } END { exit !f }' "$1" 2>/dev/null ||
			{ echo "  $n not seen in session" >&2; rc=1; }
	done
	return $rc
}

rms() { # RMS amplitude of a raw s16le 16 kHz mono capture (0 if empty)
	[[ -s $1 ]] || { echo 0; return; }
	sox -t raw -r 16000 -e signed -b 16 -c 1 "$1" -n stat 2>&1 |
		awk '/^RMS +amplitude/ { print $3 }'
}

# eventually SECONDS command...: retries until it succeeds (bounded).
eventually() {
	local i
	for ((i = 0; i < $1 * 10; i++)); do "${@:2}" 2>/dev/null && return 0; sleep 0.1; done
	"${@:2}"
}

# Waits for a file to appear (bounded).
wait_file() {
	local i
	for ((i = 0; i < $2 * 10; i++)); do [[ -e $1 ]] && return 0; sleep 0.1; done
	return 1
}
# Waits for a background pid to end (bounded); sets $rc.
wait_pid() {
	local i
	for ((i = 0; i < $2 * 10; i++)); do
		kill -0 "$1" 2>/dev/null || { wait "$1"; rc=$?; return 0; }
		sleep 0.1
	done
	echo "  pid $1 still running after $2 s; stopping it" >&2
	kill -TERM "$1" 2>/dev/null
	for ((i = 0; i < 80; i++)); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
	kill -KILL "$1" 2>/dev/null
	wait "$1"
	rc=timeout
	return 1
}

start=$EPOCHSECONDS

###########################################################################
echo "# bare session: isolation and exit codes"
R=$work/bare
DISPLAY=:99 WAYLAND_DISPLAY=wayland-9 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
	PULSE_SERVER=unix:/nonexistent XAUTHORITY=/nonexistent HOME=/nonexistent \
	"$WS" -- bash -c '
	{
		echo "display=${DISPLAY-unset} wayland=${WAYLAND_DISPLAY-unset}"
		echo "pulse=${PULSE_SERVER-unset} xauth=${XAUTHORITY-unset}"
		echo "bus=${DBUS_SESSION_BUS_ADDRESS-}"
		echo "home=$HOME"
		for v in XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR; do echo "$v=${!v-}"; done
		echo "rtmode=$(stat -c %a "$XDG_RUNTIME_DIR")"
		echo "a11y=${NO_AT_BRIDGE-}/${GTK_A11Y-}"
		dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1 &&
			echo "busok=yes"
	} >"$0"
	exit 3' "$R" </dev/null
rc=$?
check "exit code 3 passed through" [ "$rc" = 3 ]
check "caller's DISPLAY/WAYLAND/PULSE/XAUTHORITY not inherited" \
	[ "$(value display "$R")" = "unset wayland=unset" -a "$(value pulse "$R")" = "unset xauth=unset" ]
bus=$(value bus "$R")
check "private session bus that answers" \
	[ -n "$bus" -a "$bus" != unix:path=/nonexistent -a "$(value busok "$R")" = yes ]
home=$(value home "$R")
troot=${home%/home}
ok_dirs=yes
for v in XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR; do
	[[ $(value "$v" "$R") == "$troot"/* ]] || ok_dirs=no
done
check "HOME and XDG dirs in one fresh temp dir, runtime dir 0700" \
	[ "$home" != /nonexistent -a "$home" != "$troot" -a "$ok_dirs" = yes -a "$(value rtmode "$R")" = 700 ]
check "accessibility bus disabled (NO_AT_BRIDGE=1, GTK_A11Y=none)" [ "$(value a11y "$R")" = "1/none" ]
check "temp dir removed afterwards" [ -n "$troot" -a ! -e "$troot" ]
out=$(printf 'piped-in\n' | "$WS" cat)
check "stdin reaches COMMAND" [ "$out" = piped-in ]
"$WS" -- true <&-
check "exit code 0 passed through (stdin closed)" [ $? = 0 ]

# Without --keyring but with a display, a Secret Service call must fail fast
# (a bus-activated keyring would wait forever on a password prompt), and the
# accessibility bus must not be started behind our back.
R=$work/nokeyring
"$WS" --display -- bash -c '
	t0=$EPOCHSECONDS
	printf x | timeout 60 secret-tool store --label=x service vireo-test account x >/dev/null 2>&1
	echo "lookup_rc=$?" >"$0"
	echo "lookup_s=$((EPOCHSECONDS - t0))" >>"$0"
	dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>&1 |
		grep -q ServiceUnknown && echo "a11y=unknown" >>"$0"' "$R" </dev/null 2>/dev/null
check "no --keyring: Secret Service absent, store fails at once (no prompt)" \
	eval '(( $(value lookup_rc "$R") != 0 && $(value lookup_rc "$R") != 124 && $(value lookup_s "$R") <= 10 ))'
check "accessibility bus cannot be activated" [ "$(value a11y "$R")" = unknown ]

###########################################################################
echo "# everything on, in parallel with a keyring-only and a second full session"
# The in-session probe: X + WM, keyring, audio capture; records its daemons.
cat >"$work/probe" <<'EOF'
#!/usr/bin/env bash
R=$1 W=$2 secret=$3
{
	echo "display=$DISPLAY"
	echo "bus=$DBUS_SESSION_BUS_ADDRESS"
	echo "home=$HOME"
	if [[ -n ${DISPLAY:-} ]]; then
		xdpyinfo 2>/dev/null | awk '/dimensions:/ { print "dims=" $2 } /depth of root window:/ { print "depth=" $5 }'
		wm=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
		echo "wm=$(xprop -id "$wm" _NET_WM_NAME 2>/dev/null | sed -n 's/.*= "\(.*\)"/\1/p')"
		# A new top-level window must get framed and focused by the WM.
		xmessage -name ws-probe-win "probe" 2>/dev/null & x=$!
		w=$(timeout 60 xdotool search --sync --classname ws-probe-win 2>/dev/null | head -n1)
		if [[ -n $w ]]; then
			for _ in $(seq 1200); do
				[[ $(xprop -id "$w" _NET_FRAME_EXTENTS 2>/dev/null) == *=* &&
					$(xdotool getwindowfocus 2>/dev/null) == "$w" ]] && { echo "managed=yes"; break; }
				sleep 0.05
			done
		fi
		kill $x
	fi
	echo "before=$(timeout 60 secret-tool lookup service vireo-test account shared 2>/dev/null)"
	printf '%s' "$secret" | timeout 60 secret-tool store --label=test service vireo-test account shared
	echo "after=$(timeout 60 secret-tool lookup service vireo-test account shared 2>/dev/null)"
	if [[ -n $W ]]; then
		rec=(timeout 120 parec -d ci_sink.monitor --raw --format=s16le --rate=16000 --channels=1 --latency-msec=100)
		# A fresh monitor stream can take seconds to deliver its first bytes: record once it does.
		recording() {
			local i
			for ((i = 0; i < 600; i++)); do [[ -s $1 ]] && return 0; sleep 0.1; done
			return 1
		}
		espeak-ng -s 220 -w "$W/speech.wav" "Vireo audio capture check, one two three" &&
			echo "espeak=ok"
		"${rec[@]}" >"$W/silence.raw" & p=$!
		recording "$W/silence.raw"; sleep 0.6; kill -TERM $p; wait $p
		"${rec[@]}" >"$W/speech.raw" & p=$!
		recording "$W/speech.raw"
		timeout 60 paplay "$W/speech.wav" && echo "paplay=ok"
		sleep 0.2; kill -TERM $p; wait $p
	fi
} >"$R" 2>"$R.err"
"${0%/*}/record-pids" "$R.pids"
EOF
chmod +x "$work/probe"

mkdir -p "$work/audio"
CI=true "$WS" --display --keyring --audio -- "$work/probe" "$work/full" "$work/audio" s3cret-A \
	</dev/null >/dev/null 2>"$work/full.stderr" &
full_pid=$!
"$WS" --display --keyring --audio "$work/probe" "$work/twin" "" s3cret-B \
	</dev/null >/dev/null 2>&1 &
twin_pid=$!
# Keyring without a display, and it must not see the other sessions' secrets.
"$WS" --keyring -- bash -c '"$0/probe" "$0/kr" "" other; exit 3' "$work" </dev/null >/dev/null 2>&1 &
kr_pid=$!
bg_pids+=("$full_pid" "$twin_pid" "$kr_pid")

wait_pid "$full_pid" 300
check "full session (--display --keyring --audio, CI=true, no stdin) exits 0" [ "$rc" = 0 ]
wait_pid "$twin_pid" 300
check "second full session in parallel exits 0" [ "$rc" = 0 ]
wait_pid "$kr_pid" 300
check "keyring-only session passes exit code 3 through" [ "$rc" = 3 ]

F=$work/full
check "X client sees a 1920x1080 depth-24 display" \
	[ "$(value dims "$F")" = 1920x1080 -a "$(value depth "$F")" = 24 ]
check "openbox is the window manager" [ "$(value wm "$F")" = Openbox ]
check "a new window gets framed and focused" [ "$(value managed "$F")" = yes ]
check "secret stored and looked up (with display, no prompt)" [ "$(value after "$F")" = s3cret-A ]
check "secret stored and looked up (without display)" [ "$(value after "$work/kr")" = other ]
check "fresh keyring per session: no secret leaks between sessions" \
	[ -z "$(value before "$F")" -a -z "$(value before "$work/kr")" -a -z "$(value before "$work/twin")" ]
check "parallel sessions: distinct displays and buses, own secrets" \
	[ "$(value dims "$work/twin")" = 1920x1080 -a "$(value display "$F")" != "$(value display "$work/twin")" \
	-a "$(value bus "$F")" != "$(value bus "$work/twin")" -a "$(value after "$work/twin")" = s3cret-B ]

speech=$(rms "$work/audio/speech.raw")
silence=$(rms "$work/audio/silence.raw")
echo "  capture RMS: speech=$speech silence=$silence"
check "speech played into ci_sink is heard on ci_sink.monitor" \
	awk -v s="$speech" -v q="$silence" 'BEGIN { exit !(s > 0.003 && s > 10 * q) }'

check "full session recorded its daemons" \
	recorded_all "$F.pids" Xvfb openbox dbus-daemon gnome-keyring-d pulseaudio
check "nothing of the full session survives" no_survivors "$F.pids"
check "nothing of the parallel sessions survives" \
	eval 'no_survivors "$work/twin.pids" && no_survivors "$work/kr.pids"'
check "full session temp dir removed" eval 'h=$(value home "$F") && [ -n "$h" ] && ! [ -e "${h%/home}" ]'
if grep -v 'Failed to set fd limit' "$work/full.stderr" | grep -q .; then
	echo "  wrapper stderr:" >&2
	sed 's/^/    /' "$work/full.stderr" >&2
fi

# What both Wayland sessions report alike: the portal's screenshot version, the default sink, HOME.
desktop_probe='
	echo "portal=$(timeout -k 1 30 dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop \
		/org/freedesktop/portal/desktop org.freedesktop.DBus.Properties.Get \
		string:org.freedesktop.portal.Screenshot string:version 2>/dev/null | grep -o "uint32 [0-9]*")"
	echo "sink=$(pactl get-default-sink 2>/dev/null)"
	echo "home=$HOME"'

###########################################################################
echo "# Wayland session (sway)"
# Started as root, the session runs as an unprivileged user: its results go to a directory that
# user may write.
wl=$(mktemp -d "${TMPDIR:-/tmp}/ws-wl.XXXXXX")
chmod 1777 "$wl"
cp "$work/record-pids" "$wl/record-pids"
wl_probe='
	"$0/record-pids" "$0/pids"
	echo "user=$(id -u)"
	echo "type=$XDG_SESSION_TYPE/$XDG_CURRENT_DESKTOP"
	[[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]] && echo "wayland=ok"
	xprop -root -len 0 _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 && echo "x=ok"
	swaymsg --pretty -t get_outputs 2>/dev/null | grep -q "1280x720" && echo "output=1280x720"
'"$desktop_probe"
t0=$EPOCHREALTIME
"$WS" --wayland=sway --audio -- bash -c "$wl_probe" "$wl" </dev/null >"$wl/results" 2>"$wl/stderr"
rc=$?
echo "  sway session took $(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s"
check "sway session exits 0" [ "$rc" = 0 ]
check "sway session runs unprivileged when started as root" \
	eval '[ "$(id -u)" != 0 ] || [ "$(value user "$wl/results")" = 65534 ]'
check "sway session says it is a Wayland session of sway" [ "$(value type "$wl/results")" = wayland/sway ]
check "native Wayland and XWayland clients reach the desktop" \
	eval '[ "$(value wayland "$wl/results")" = ok ] && [ "$(value x "$wl/results")" = ok ]'
check "one 1280x720 output" [ "$(value output "$wl/results")" = 1280x720 ]
check "the desktop portal offers screenshots" eval '[[ $(value portal "$wl/results") == "uint32 "[1-9]* ]]'
check "pipewire-pulse has ci_sink as default sink" [ "$(value sink "$wl/results")" = ci_sink ]
check "sway session recorded its daemons" recorded_all "$wl/pids" sway Xwayland pipewire wireplumber dbus-daemon
check "nothing of the sway session survives" eventually 10 no_survivors "$wl/pids"
check "sway session temp dir removed" eval 'h=$(value home "$wl/results") && [ -n "$h" ] && ! [ -e "${h%/home}" ]'
if ((rc)); then
	sed 's/^/    /' "$wl/stderr" >&2
fi
rm -rf "$wl"

###########################################################################
echo "# Wayland session (GNOME)"
gn=$(mktemp -d "${TMPDIR:-/tmp}/ws-gn.XXXXXX")
gn_probe='
	"$0/record-pids" "$0/gnome.pids"
	echo "type=$XDG_SESSION_TYPE/$XDG_CURRENT_DESKTOP"
	echo "display=$DISPLAY"
	[[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]] && echo "wayland=ok"
	xwininfo -root 2>/dev/null | grep -q "geometry 1280x720" && echo "x=1280x720"
	echo "overview=$(timeout -k 1 30 gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
		--method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive 2>/dev/null)"
'"$desktop_probe"
t0=$EPOCHREALTIME
"$WS" --wayland=gnome --audio -- bash -c "$gn_probe" "$work" </dev/null >"$gn/results" 2>"$gn/stderr"
rc=$?
echo "  GNOME session took $(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s"
check "GNOME session exits 0" [ "$rc" = 0 ]
check "GNOME session says it is a Wayland session of GNOME" [ "$(value type "$gn/results")" = wayland/GNOME ]
check "GNOME: native Wayland socket, XWayland screen of the virtual monitor's size" \
	eval '[ "$(value wayland "$gn/results")" = ok ] && [ "$(value x "$gn/results")" = 1280x720 ]'
check "GNOME session has left the overview" [ "$(value overview "$gn/results")" = "(<false>,)" ]
check "GNOME: the desktop portal offers screenshots" eval '[[ $(value portal "$gn/results") == "uint32 "[1-9]* ]]'
check "GNOME: pipewire-pulse has ci_sink as default sink" [ "$(value sink "$gn/results")" = ci_sink ]
check "GNOME session recorded its daemons" \
	recorded_all "$work/gnome.pids" gnome-shell Xwayland pipewire wireplumber dbus-daemon
check "nothing of the GNOME session survives" eventually 10 no_survivors "$work/gnome.pids"
check "GNOME: XWayland's lock file is gone" eval 'd=$(value display "$gn/results") && [ -n "$d" ] && ! [ -e "/tmp/.X${d#:}-lock" ]'
check "GNOME session temp dir removed" eval 'h=$(value home "$gn/results") && [ -n "$h" ] && ! [ -e "${h%/home}" ]'
if ((rc)); then
	sed 's/^/    /' "$gn/stderr" >&2
fi
rm -rf "$gn"

###########################################################################
echo "# Wayland session (KDE)"
kd=$(mktemp -d "${TMPDIR:-/tmp}/ws-kd.XXXXXX")
kd_probe='
	"$0/record-pids" "$0/kde.pids"
	echo "type=$XDG_SESSION_TYPE/$XDG_CURRENT_DESKTOP"
	echo "display=$DISPLAY"
	[[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]] && echo "wayland=ok"
	xwininfo -root 2>/dev/null | grep -q "geometry 1280x720" && echo "x=1280x720"
	xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_WM_STATE_ABOVE && echo "above=ok"
	echo "shortcuts=$(timeout -k 1 30 dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop \
		/org/freedesktop/portal/desktop org.freedesktop.DBus.Properties.Get \
		string:org.freedesktop.portal.GlobalShortcuts string:version 2>/dev/null | grep -o "uint32 [0-9]*")"
	[[ -d $HOME/Pictures ]] && echo "pictures=ok"
'"$desktop_probe"
t0=$EPOCHREALTIME
"$WS" --wayland=kde --audio -- bash -c "$kd_probe" "$work" </dev/null >"$kd/results" 2>"$kd/stderr"
rc=$?
echo "  KDE session took $(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s"
check "KDE session exits 0" [ "$rc" = 0 ]
check "KDE session says it is a Wayland session of KDE" [ "$(value type "$kd/results")" = wayland/KDE ]
check "KDE: native Wayland socket, XWayland screen of the virtual output's size" \
	eval '[ "$(value wayland "$kd/results")" = ok ] && [ "$(value x "$kd/results")" = 1280x720 ]'
check "KDE: KWin keeps windows above on request" [ "$(value above "$kd/results")" = ok ]
check "KDE: the desktop portal offers screenshots and shortcuts" \
	eval '[[ $(value portal "$kd/results") == "uint32 "[1-9]* && $(value shortcuts "$kd/results") == "uint32 "[1-9]* ]]'
check "KDE: the home has a Pictures folder for the portal's screenshots" [ "$(value pictures "$kd/results")" = ok ]
check "KDE: pipewire-pulse has ci_sink as default sink" [ "$(value sink "$kd/results")" = ci_sink ]
check "KDE session recorded its daemons" \
	recorded_all "$work/kde.pids" kwin_wayland Xwayland pipewire wireplumber dbus-daemon
check "nothing of the KDE session survives" eventually 10 no_survivors "$work/kde.pids"
check "KDE: XWayland's lock file is gone" eval 'd=$(value display "$kd/results") && [ -n "$d" ] && ! [ -e "/tmp/.X${d#:}-lock" ]'
check "KDE session temp dir removed" eval 'h=$(value home "$kd/results") && [ -n "$h" ] && ! [ -e "${h%/home}" ]'
if ((rc)); then
	sed 's/^/    /' "$kd/stderr" >&2
fi
rm -rf "$kd"

# A checkout inside a directory closed to others (a clone under /root, say): as root, the session
# still reaches it by its own paths, and the directory stays closed outside.
if [ "$(id -u)" = 0 ]; then
	co=$work/closed/checkout
	mkdir -p "$co" && cp "$WS" "$co/" && chmod 700 "$work/closed"
	echo data >"$co/data" && echo secret >"$co/secret" && chmod 600 "$co/secret"
	out=$(cd "$co" && ./with-session --wayland=sway -- bash -c 'echo "$(id -u) $PWD $(cat "$0")"; echo "$HOME"' \
		"$co/data" </dev/null 2>"$work/closed.stderr")
	rc=$?
	check "closed checkout: session runs as nobody in it and reads it" \
		[ "$rc" = 0 -a "$(head -n1 <<<"$out")" = "65534 $co data" ]
	check "closed checkout: the directory stays closed outside, session temp dir removed" \
		eval '[ "$(stat -c %a "$work/closed")" = 700 ] && h=$(tail -n1 <<<"$out") && [ -n "$h" ] && ! [ -e "${h%/home}" ]'
	((rc)) && sed 's/^/    /' "$work/closed.stderr" >&2
	(cd "$co" && ./with-session --wayland=sway -- cat "$co/secret" </dev/null >/dev/null 2>"$work/closed.stderr")
	rc=$?
	check "closed checkout: a file closed to nobody still says so" \
		eval '[ "$rc" = 125 ] && grep -q "cannot read $co/secret" "$work/closed.stderr"'
fi

###########################################################################
echo "# teardown when the wrapper is signalled"
# COMMAND records its processes, says it is ready, then just sleeps.
sleeper='"$0/record-pids" "$0/$1.pids"; echo "$HOME" >"$0/$1.home"; : >"$0/$1.ready"; exec sleep 600'
"$WS" --display --keyring --audio -- bash -c "$sleeper" "$work" term </dev/null >/dev/null 2>"$work/term.stderr" &
term_pid=$!
# Background jobs of a script start with SIGINT ignored; give it back.
env --default-signal=INT "$WS" --display --audio -- bash -c "$sleeper" "$work" int </dev/null >/dev/null 2>"$work/int.stderr" &
int_pid=$!
"$WS" --display --keyring --audio -- bash -c "$sleeper" "$work" kill </dev/null >/dev/null 2>"$work/kill.stderr" &
kill_pid=$!
disown "$kill_pid" # it gets SIGKILLed; spare us the job notice
bg_pids+=("$term_pid" "$int_pid" "$kill_pid")
if wait_file "$work/term.ready" 300 && wait_file "$work/int.ready" 300 && wait_file "$work/kill.ready" 300; then
	# SIGKILL (what a CI timeout may send) can't be trapped: the wrapper's
	# detached watchdog has to tear the session down.
	kill -KILL "$kill_pid"
	t0=$EPOCHREALTIME
	kill -TERM "$term_pid"
	wait_pid "$term_pid" 120
	check "SIGTERM: wrapper exits 143 promptly" [ "$rc" = 143 ]
	kill -INT "$int_pid"
	wait_pid "$int_pid" 120
	check "SIGINT: wrapper exits 130" [ "$rc" = 130 ]
	echo "  teardown took $(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s"
	check "SIGTERM: COMMAND, X, WM, bus, keyring, pulseaudio all gone" \
		eval 'recorded_all "$work/term.pids" bash Xvfb openbox dbus-daemon gnome-keyring-d pulseaudio && no_survivors "$work/term.pids"'
	check "SIGINT: everything gone" \
		eval 'recorded_all "$work/int.pids" bash Xvfb openbox pulseaudio && no_survivors "$work/int.pids"'
	check "signalled sessions removed their temp dirs" \
		eval '! [ -e "$(cat "$work/term.home")" ] && ! [ -e "$(cat "$work/int.home")" ]'
	check "SIGKILL: watchdog stops everything" \
		eval 'recorded_all "$work/kill.pids" bash Xvfb openbox dbus-daemon gnome-keyring-d pulseaudio && eventually 120 no_survivors "$work/kill.pids"'
	check "SIGKILL: watchdog removes the temp dir" \
		eventually 120 eval '! [ -e "$(dirname "$(cat "$work/kill.home")")" ]'
else
	check "signal test sessions became ready" false
	ls "$work" >&2
	grep -vh 'fd limit' "$work/term.stderr" "$work/int.stderr" "$work/kill.stderr" >&2
	ps -eo pid,ppid,stat,etime,cmd | grep -F "$work" >&2
	kill -TERM "$term_pid" "$int_pid" "$kill_pid" 2>/dev/null
	wait
fi

echo "# took $((EPOCHSECONDS - start)) s"
echo "$pass passed, $failed failed"
((failed == 0))

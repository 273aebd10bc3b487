#!/usr/bin/env bash
# The installed programs as a new user meets them: `cmake --install` into a fresh prefix, the
# installed menu entry and metainfo validated, then, as a user who may not write the prefix and has
# a fresh home folder, the window started (offscreen) with a folder to search, closed by SIGTERM as
# a logout closes it, its settings looked for in ~/.config/tessaly, the window started again to
# read them back, and the installed tessaly-batch run with them on the one picture of that folder.
# No step may show an error box: the window writes each box's text to its standard error as
# "tessaly: ...", so any such line fails the test.
#
# Run as root (as on the CI machine), the programs run as the user nobody through setpriv; run as
# another user, they run as that user, who is not root already, with HOME set to a fresh folder.
# Usage: installed_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")

work=$(mktemp -d)
window_pid=
trap '[ -z "$window_pid" ] || kill -KILL "$window_pid" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
prefix=$work/prefix
home=$work/home
mkdir -p "$home"

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# What the install puts where.
for file in bin/tessaly bin/tessaly-batch \
    share/tessaly/locale/zh_cn/LC_MESSAGES/default.mo share/tessaly/locale/en_us/LC_MESSAGES/default.mo \
    share/applications/org.tessaly.Tessaly.desktop share/metainfo/org.tessaly.Tessaly.metainfo.xml \
    share/icons/hicolor/scalable/apps/org.tessaly.Tessaly.svg \
    share/icons/hicolor/48x48/apps/org.tessaly.Tessaly.png \
    share/icons/hicolor/256x256/apps/org.tessaly.Tessaly.png \
    share/man/man1/tessaly.1.gz share/man/man1/tessaly-batch.1.gz share/doc/tessaly/copyright; do
  [ -s "$prefix/$file" ] || fail "the install has no $file"
done
for size in 48 256; do
  file "$prefix/share/icons/hicolor/${size}x${size}/apps/org.tessaly.Tessaly.png" |
    grep -q "PNG image data, $size x $size" || fail "the ${size}x$size icon is not $size pixels square"
done
desktop-file-validate "$prefix/share/applications/org.tessaly.Tessaly.desktop" ||
  fail "desktop-file-validate rejects the menu entry"
appstreamcli validate --no-net "$prefix/share/metainfo/org.tessaly.Tessaly.metainfo.xml" >/dev/null ||
  fail "appstreamcli rejects the metainfo"
for page in tessaly tessaly-batch; do
  man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null | grep . &&
    fail "the man page $page.1 has warnings"
done

# The bash completion of both programs, where bash-completion finds it, completes options, tab
# names, settings keys and values from the installed programs.
completions=$prefix/share/bash-completion/completions
complete_line() {
  local program=$1
  shift
  PATH="$prefix/bin:$PATH" bash -c 'shopt -s extglob; source "$1/$2"; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); "_${COMP_WORDS[0]//-/_}"; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completions" "$program" "$@"
}
complete_line tessaly-batch tessaly-batch --ta | grep -qx -- --tab || fail "no completion of --tab"
complete_line tessaly-batch tessaly-batch --tab "" | grep -qx resize || fail "no completion of tab names"
complete_line tessaly-batch tessaly-batch --set JpegQ | grep -qx JpegQuality= ||
  fail "no completion of settings keys"
complete_line tessaly-batch tessaly-batch --format w | grep -qx webp || fail "no completion of formats"
complete_line tessaly tessaly --ver | grep -qx -- --version || fail "no completion of tessaly's options"

# The user: nobody when we are root, else ourselves (not root already).
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  as_user=()
fi
user_env=(env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen)
run() { "${as_user[@]}" "${user_env[@]}" "$@"; }

# One picture to find: a 3 x 2 JPEG.
run mkdir -p "$home/shots" "$home/out"
printf 'P6\n3 2\n255\n\377\0\0\0\377\0\0\0\377\377\377\0\0\377\377\377\0\377' > "$work/pixels.ppm"
cjpeg -quality 90 "$work/pixels.ppm" | run tee "$home/shots/pixels.jpg" >/dev/null

run "$prefix/bin/tessaly" --version | grep -qx "tessaly [0-9.]*" || fail "tessaly --version"
run "$prefix/bin/tessaly-batch" --version | grep -qx "tessaly-batch [0-9.]*" || fail "tessaly-batch --version"
run "$prefix/bin/tessaly" --help | grep -q "^Usage: tessaly" || fail "tessaly --help"
# Both help texts fit an 80-column terminal.
for program in tessaly tessaly-batch; do
  wide=$(run "$prefix/bin/$program" --help | awk 'length > 80')
  [ -z "$wide" ] || fail "$program --help has lines over 80 columns: $wide"
done
# Answers and usage errors leave nothing in the user's folders.
[ -z "$(ls -A "$home" | grep -v '^shots$\|^out$')" ] ||
  fail "--help or --version created $(ls -A "$home")"
# An unknown option is a usage error, answered without a display (no platform asked for).
status=0
"${as_user[@]}" env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$prefix/bin/tessaly" --frobnicate \
  >/dev/null 2>"$work/option.err" || status=$?
[ $status -eq 2 ] && grep -q "unknown option '--frobnicate'" "$work/option.err" &&
  grep -q "^Usage: tessaly" "$work/option.err" ||
  fail "an unknown option gives status $status: $(cat "$work/option.err")"
[ -z "$(ls -A "$home" | grep -v '^shots$\|^out$')" ] || fail "a usage error created $(ls -A "$home")"

# Starts the installed window with the given arguments, lets it run `seconds`, ends it with SIGTERM
# and checks that it closed by itself, with status 0 and no error box.
window() {
  local seconds=$1
  shift
  # Started as a plain command, not through run(), so $! is the window itself (setpriv and env
  # replace themselves with it) and the signal reaches it.
  "${as_user[@]}" "${user_env[@]}" "$prefix/bin/tessaly" "$@" >"$work/window.out" 2>"$work/window.err" &
  local pid=$!
  window_pid=$pid
  sleep "$seconds"
  kill -TERM "$pid" 2>/dev/null || fail "the window ended before it was closed: $(cat "$work/window.err")"
  local waited=0
  while kill -0 "$pid" 2>/dev/null; do
    [ $waited -lt 100 ] || { kill -KILL "$pid"; fail "the window did not close on SIGTERM"; }
    sleep 0.1
    waited=$((waited + 1))
  done
  local status=0
  wait "$pid" || status=$?
  window_pid=
  [ $status -eq 0 ] || fail "the window ended with status $status: $(cat "$work/window.err")"
  if grep '^tessaly: ' "$work/window.err"; then fail "the window showed an error box"; fi
}

# The first start, long enough for the tips line's first turn (15 s), which downloads the tips
# file into the cache folder; the folder to search is the setting changed.
window 17 "$home/shots"
dat=$home/.config/tessaly/tessaly.dat
[ -f "$dat" ] || fail "no settings in ~/.config/tessaly: $(find "$home" "$prefix/bin")"
grep -qx "SearchFileFolder=$home/shots/" "$dat" || fail "the search folder was not saved: $(grep SearchFileFolder "$dat")"
[ -d "$home/.cache/tessaly" ] || fail "no cache folder"
[ "$(ls "$prefix/bin")" = "$(printf 'tessaly\ntessaly-batch')" ] || fail "files were written beside the programs"

# The second start reads the settings back: had it not, closing would save the design value (the
# home folder, since there is no pictures folder) over the search folder.
window 2
grep -qx "SearchFileFolder=$home/shots/" "$dat" || fail "the saved search folder was not read back"

# The runner finds the window's settings: its search (the saved folder) lists the one picture.
run "$prefix/bin/tessaly-batch" --tab filesize --set JpegQuality=75 --out "$home/out" --quiet \
  >"$work/batch.out" 2>"$work/batch.err" || fail "tessaly-batch failed: $(cat "$work/batch.err")"
[ -s "$home/out/pixels.jpg" ] || fail "tessaly-batch wrote nothing: $(cat "$work/batch.err")"

# A photo with EXIF tags (an image description) keeps them: the installed runner finds its metadata
# module in the private library folder and opens it at that file.
# (lib/, lib64/ or a multiarch lib/<triplet>/, as the install's library folder says)
[ -n "$(find "$prefix"/lib* -path '*/tessaly/tessaly-photo-tags.so' -print -quit)" ] ||
  fail "the install has no metadata module: $(find "$prefix" -name '*.so')"
{ head -c 2 "$home/shots/pixels.jpg"
  printf '\377\341\000\052Exif\000\000II\052\000\010\000\000\000\001\000\016\001\002\000'
  printf '\010\000\000\000\032\000\000\000\000\000\000\000Harbour\000'
  tail -c +3 "$home/shots/pixels.jpg"; } | run tee "$home/shots/tagged.jpg" >/dev/null
run "$prefix/bin/tessaly-batch" --tab filesize --set JpegQuality=75 --out "$home/out" --quiet \
  "$home/shots/tagged.jpg" >"$work/batch.out" 2>"$work/batch.err" ||
  fail "tessaly-batch failed on a tagged photo: $(cat "$work/batch.err")"
grep -q Harbour "$home/out/tagged.jpg" || fail "the tagged photo lost its EXIF tags: $(cat "$work/batch.err")"
echo "installed programs: all steps passed"

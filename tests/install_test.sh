#!/usr/bin/env bash
# The installed game and its Debian package, started from outside the source and build trees.
#   install_test.sh install|package BUILD SOURCE APP_ID SCENES SANITIZED
# install: `cmake --install` into a temporary prefix, the layout, the desktop entry and metainfo
# validated, no path of the build machine in the program, every scene of the build list run from
# a moved copy of the prefix as it runs from the build folder, and the player's data folder.
# package: `cpack -G DEB`, its declared dependencies, the game run from the unpacked package.
set -euo pipefail
mode=$1 build=$2 source=$3 id=$4 scenes=$5 sanitized=$6
cmake=${WB_CMAKE:-cmake} cpack=${WB_CPACK:-cpack}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/willbound-$mode.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
need() {
  command -v "$1" > /dev/null || fail "$1 is missing: run scripts/install-deps.sh"
}

# A home of the test's own, and a working folder in neither tree.
export HOME=$tmp/home
unset WILLBOUND_ASSETS XDG_DATA_HOME XDG_CONFIG_HOME XDG_PICTURES_DIR
mkdir -p "$HOME" "$tmp/work"
cd "$tmp/work"

# Scene N run headless for 60 frames by PROGRAM (with more options after N), its dump in OUT.
run_scene() {
  local program=$1 n=$2 out=$3
  "$program" --headless --scene "$n" --frames 60 --dump "$out" "${@:4}" > "$out.log" 2>&1 ||
    fail "$program --scene $n: exit $?: $(tail -3 "$out.log")"
}
# The same scene run from the build folder: the installed game must read the same files.
same_as_build() {
  local program=$1 n=$2
  [ -f "$tmp/tree$n.json" ] || run_scene "$build/willbound" "$n" "$tmp/tree$n.json"
  run_scene "$program" "$n" "$tmp/run$n.json" "${@:3}"
  cmp -s "$tmp/tree$n.json" "$tmp/run$n.json" ||
    fail "scene $n: $program ends in another state than the build's game: $(diff "$tmp/tree$n.json" "$tmp/run$n.json" | head -8)"
}

if [ "$mode" = install ]; then
  need desktop-file-validate
  need appstreamcli
  prefix=$tmp/prefix
  "$cmake" --install "$build" --prefix "$prefix" > "$tmp/install.log" || fail "cmake --install: $(tail -3 "$tmp/install.log")"

  # Every packaged file and every file the build made for the game, nothing else, in share/willbound/assets.
  (cd "$source/assets" && find . -type f ! -name '*.in' ! -path '*/recipes/*' ! -path '*/scores/*'
   cd "$build/assets" && find . -type f) | sort > "$tmp/expected"
  (cd "$prefix/share/willbound/assets" && find . -type f) | sort > "$tmp/installed"
  diff "$tmp/expected" "$tmp/installed" > "$tmp/assets.diff" || fail "installed assets differ (< missing, > extra): $(head -8 "$tmp/assets.diff")"
  for f in bin/willbound share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
      share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/256x256/apps/$id.png; do
    [ -s "$prefix/$f" ] || fail "$f is not installed"
  done
  [ -x "$prefix/bin/willbound" ] || fail "bin/willbound is not executable"
  # The PNG header's width and height, big-endian.
  size=$(od -An -tu1 -j16 -N8 "$prefix/share/icons/hicolor/256x256/apps/$id.png" | tr -s ' ')
  [ "$size" = " 0 0 1 0 0 0 1 0" ] || fail "the 256 px icon is not 256x256 (header bytes$size)"

  desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"

  # A sanitizer's reports name the source files they point at; nothing else may name a folder here.
  paths=("$source/assets" "$build")
  [ "$sanitized" = 1 ] || paths+=("$source")
  for p in "${paths[@]}"; do
    ! grep -qaF -- "$p" "$prefix/bin/willbound" || fail "the installed program holds the build machine's path $p"
  done

  # Moved elsewhere, the game still finds its files from where it is.
  mv "$prefix" "$tmp/moved"
  game=$tmp/moved/bin/willbound
  for ((n = 0; n < scenes; n++)); do same_as_build "$game" "$n"; done
  # --assets names another folder of packaged files; the installed sounds still play.
  same_as_build "$game" 0 --assets "$source/assets"
  [ -z "$(ls -A "$HOME")" ] || fail "a headless run wrote into the home folder: $(ls -A "$HOME")"

  # Started as the menu entry starts it, on an X server of its own: the window names itself as
  # the entry expects (that is how the desktop finds its entry and icon) and carries the icon.
  need xvfb-run
  need xprop
  entry=$tmp/moved/share/applications/$id.desktop
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  wmclass=$(sed -n 's/^StartupWMClass=//p' "$entry")
  [ "$wmclass" = "$id" ] || fail "StartupWMClass '$wmclass' is not the entry's id $id"
  # The icon is set once the window is up: ask until both are there, then close the game.
  cat > "$tmp/x.sh" << 'XEOF'
$1 --frames 100000 --data-dir "$2" > "$2/x.log" 2>&1 &
game=$!
for ((i = 0; i < 300; i++)); do
  win=$(xwininfo -root -tree | awk '/"Willbound"/ { print $1; exit }')
  if [ -n "$win" ]; then
    xprop -id "$win" WM_CLASS _NET_WM_ICON | head -2 > "$2/props"
    grep -q "Icon (" "$2/props" && break
  fi
  sleep 0.1
done
cat "$2/props"
kill "$game" 2> /dev/null || echo "the game ended by itself: $(tail -3 "$2/x.log")"
wait "$game" || true
XEOF
  mkdir -p "$tmp/xdata"
  PATH=$tmp/moved/bin:$PATH SDL_VIDEODRIVER=x11 timeout 60 xvfb-run -a bash "$tmp/x.sh" "$exec_line" "$tmp/xdata" > "$tmp/x.out" 2>&1 ||
    fail "the menu entry's command '$exec_line' under xvfb: $(tail -3 "$tmp/x.out") $(tail -3 "$tmp/xdata/x.log")"
  grep -qF "WM_CLASS(STRING) = \"$id\", \"$id\"" "$tmp/x.out" || fail "the window's class is not $id: $(cat "$tmp/x.out")"
  grep -q "_NET_WM_ICON(CARDINAL) = .*Icon (64 x 64)" "$tmp/x.out" || fail "the window has no icon: $(cat "$tmp/x.out")"

  # A player's run keeps its files in the XDG data folder, and brings along those an earlier
  # version kept one folder down; a file already in the new place is never written over.
  data=$HOME/.local/share/willbound
  mkdir -p "$data/willbound"
  echo '{"musicVol": 1}' > "$data/willbound/settings.json"
  echo '{"scene": 3, "furthest": 3}' > "$data/willbound/progress.json"
  echo '{"textSize": 2}' > "$data/options.json"
  echo '{"textSize": 0}' > "$data/willbound/options.json"
  "$game" --frames 3 > "$tmp/player.log" 2>&1 || fail "a windowed run on the dummy video driver: $(tail -3 "$tmp/player.log")"
  # The game may write the files again as it starts; what they held must be there.
  grep -q '"musicVol": 1' "$data/settings.json" || fail "settings.json was not moved into $data"
  grep -q '"furthest": 3' "$data/progress.json" || fail "progress.json was not moved into $data"
  grep -q '"textSize": 2' "$data/options.json" || fail "options.json in $data was written over"
  grep -q '"textSize": 0' "$data/willbound/options.json" || fail "the old options.json was lost"
  grep -q "kept where it is" "$tmp/player.log" || fail "the log does not say the old options.json stayed: $(cat "$tmp/player.log")"
  [ ! -e "$data/willbound/settings.json" ] || fail "the old settings.json is still in the old folder"
  echo "install: every check passed"
elif [ "$mode" = package ]; then
  need dpkg-deb
  need dpkg-shlibdeps
  "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" > "$tmp/cpack.log" 2>&1 || fail "cpack: $(tail -5 "$tmp/cpack.log")"
  debs=("$tmp"/pkg/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: $(ls "$tmp/pkg")"
  deb=${debs[0]}
  [ "$(dpkg-deb -f "$deb" Package)" = willbound ] || fail "the package is not named willbound"
  depends=$(dpkg-deb -f "$deb" Depends)
  dpkg-deb -x "$deb" "$tmp/root"
  game=$tmp/root/usr/bin/willbound
  [ -x "$game" ] || fail "no usr/bin/willbound in the package: $(dpkg-deb -c "$deb" | head -5)"
  # Each library the program links comes from a package the package depends on.
  for lib in $(readelf -d "$game" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l && !found { print $NF; found = 1 }')
    [ -n "$path" ] || fail "$lib is not found by ldconfig"
    owner=$(dpkg -S "$(readlink -f "$path")" 2> /dev/null | sed -n '1s/:.*//p') || true
    [ -n "$owner" ] || owner=$(dpkg -S "$path" | sed -n '1s/:.*//p')
    echo "$depends" | tr ',' '\n' | awk '{ print $1 }' | grep -qxF "$owner" || fail "$lib (package $owner) is not in Depends: $depends"
  done
  [ -f "$tmp/root/usr/share/applications/$id.desktop" ] || fail "the package has no desktop entry"
  same_as_build "$game" 0
  same_as_build "$game" 2
  [ -z "$(ls -A "$HOME")" ] || fail "a headless run wrote into the home folder: $(ls -A "$HOME")"
  echo "package: $(basename "$deb"), Depends: $depends"
else
  fail "unknown mode $mode"
fi

#!/usr/bin/env bash
# The Debian packages: builds them with CPack (or reuses those `make package` left when
# they are newer than everything they hold), unpacks them into a throw-away root and
# checks what a user gets: control fields, file list and modes, the programs starting,
# manual pages rendering, completions loading in bash, zsh and fish, the AppStream
# metadata and the desktop entry. Needs BUILD_DIR with the desktop program built.
# Ends with "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" 2>/dev/null && pwd) || build=${BUILD_DIR:-$root/build}

source "$root/tests/suites/lib/checks.bash"

[ -x "$build/desktop/shell/stashwick-web" ] ||
  skip "stashwick-web was not built in $build (configure with -DSTASHWICK_BUILD_DESKTOP=ON)"
for tool in apt-get dpkg-deb cpack man lexgrog appstreamcli desktop-file-validate bash zsh fish file; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/bootstrap installs it)"
done
[ -f /usr/share/bash-completion/bash_completion ] ||
  skip "bash-completion is not installed (scripts/bootstrap installs it)"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
packages=$build/packages
work=$(mktemp -d "${TMPDIR:-/tmp}/stashwick-packaging.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- build or reuse the packages --------------------------------------------------------

deb_of() { ls -t "$packages/$1"_"$version"-*.deb 2>/dev/null | head -1; }
packages_fresh() {
  local name deb
  for name in stashwick stashwick-backend stashwick-desktop; do
    deb=$(deb_of "$name")
    [ -n "$deb" ] || return 1
    for input in "$build/src/cli/stashwick" "$build/src/daemon/stashwick-backend" \
      "$build/desktop/shell/stashwick-web" "$build/packaging/generated/man.stamp" \
      "$build"/packaging/generated/man-pages/*.gz "$build/CPackConfig.cmake" \
      "$build"/{,src/cli/,src/daemon/,desktop/shell/,packaging/}cmake_install.cmake; do
      [ "$deb" -nt "$input" ] || return 1
    done
  done
}
if packages_fresh; then
  echo "packaging: reusing the packages in $packages"
else
  echo "packaging: building the packages"
  if ! cmake --build "$build" --target package >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cmake --build --target package"
    summary
    exit 1
  fi
fi
cli_deb=$(deb_of stashwick)
backend_deb=$(deb_of stashwick-backend)
desktop_deb=$(deb_of stashwick-desktop)
for deb in "$cli_deb" "$backend_deb" "$desktop_deb"; do
  if [ -z "$deb" ]; then
    fail "three packages for version $version in $packages" "$(ls "$packages" 2>&1)"
    summary
    exit 1
  fi
done
ok

# --- control fields -----------------------------------------------------------------------

field() { dpkg-deb -f "$1" "$2"; }
same "package names" "stashwick stashwick-backend stashwick-desktop" \
  "$(field "$cli_deb" Package) $(field "$backend_deb" Package) $(field "$desktop_deb" Package)"
depends_on() {  # depends_on <deb> <regex for one Depends entry> <name>
  if field "$1" Depends | tr ',' '\n' | sed 's/^ *//' | grep -Eqx "$2"; then ok; else
    fail "$3" "Depends: $(field "$1" Depends)"
  fi
}
depends_on "$backend_deb" "restic" "the daemon depends on restic"
depends_on "$desktop_deb" "stashwick-backend \(= $(field "$backend_deb" Version)\)" \
  "the desktop program depends on the daemon it starts, same version"
depends_on "$desktop_deb" "libwebkit2gtk-4\.1-0( .*)?" \
  "the desktop program's library dependencies are listed"
for deb in "$cli_deb" "$backend_deb" "$desktop_deb"; do
  arch=$(field "$deb" Architecture)
  same "$(basename "$deb"): architecture" "$(dpkg --print-architecture)" "$arch"
done

# Installable together: apt finds everything they depend on (a dry run; nothing changes).
if out=$(apt-get -s -q install "$cli_deb" "$backend_deb" "$desktop_deb" 2>&1) &&
  grep -q '^Conf stashwick-desktop ' <<<"$out"; then
  ok
else
  fail "apt-get can install the three packages" "$(tail -5 <<<"$out")"
fi

# --- contents -----------------------------------------------------------------------------

# contents <deb>: "mode owner path" per line, directories left out.
contents() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $1, $2, $6 }'
}
for deb in "$cli_deb" "$backend_deb" "$desktop_deb"; do
  contents "$deb" >"$work/$(dpkg-deb -f "$deb" Package).list"
done

expect_files() {  # expect_files <package> <path>...
  local package=$1 path
  shift
  for path in "$@"; do
    if awk '{ print $3 }' "$work/$package.list" | grep -qx "./$path"; then ok; else
      fail "$package ships /$path" "$(awk '{ print $3 }' "$work/$package.list")"
    fi
  done
}
expect_files stashwick \
  usr/bin/stashwick \
  usr/share/man/man1/stashwick.1.gz \
  usr/share/man/man1/stashwick-backup.1.gz \
  usr/share/man/man1/stashwick-snapshots.1.gz \
  usr/share/bash-completion/completions/stashwick \
  usr/share/zsh/vendor-completions/_stashwick \
  usr/share/fish/vendor_completions.d/stashwick.fish
expect_files stashwick-backend \
  usr/bin/stashwick-backend \
  usr/share/man/man8/stashwick-backend.8.gz
expect_files stashwick-desktop \
  usr/bin/stashwick-web \
  usr/share/applications/com.stashwick.client.desktop \
  usr/share/metainfo/com.stashwick.client.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/stashwick-web.svg \
  usr/share/icons/hicolor/48x48/apps/stashwick-web.png \
  usr/share/man/man1/stashwick-web.1.gz

# No file in two packages (they could not be installed together).
dupes=$(awk '{ print $3 }' "$work"/*.list | sort | uniq -d)
same "no file is shipped by two packages" "" "$dupes"

# Owners, modes and places: root-owned, executables 0755 in /usr/bin only, data 0644,
# everything under /usr, nothing named after the build.
odd=$(cat "$work"/*.list | awk '
  $2 != "root/root" { print "owner:", $0; next }
  $3 !~ /^\.\/usr\// { print "place:", $0; next }
  $3 ~ /\/build|_CPack|CMakeFiles/ { print "build path:", $0; next }
  $3 ~ /^\.\/usr\/bin\// { if ($1 != "-rwxr-xr-x") print "mode:", $0; next }
  $1 != "-rw-r--r--" { print "mode:", $0 }')
same "owners, modes and places of the packaged files" "" "$odd"

# Every top-level command of the packaged program has its manual page.
commands=$("$build/src/cli/stashwick" help | sed -n '/^Available Commands:/,/^$/p' |
  awk 'NR > 1 && NF && $1 != "help" { print "stashwick-" $1 ".1.gz" }' | sort)
pages=$(awk '{ print $3 }' "$work/stashwick.list" | sed -n 's|^\./usr/share/man/man1/||p' |
  grep -v '^stashwick\.1\.gz$' | sort)
same "one manual page per command" "$commands" "$pages"

# A plain `cmake --install` puts nothing where no package has it.
if DESTDIR="$work/full" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
  installed=$(cd "$work/full" && find . ! -type d | sort)
  packaged=$(awk '{ print $3 }' "$work"/*.list | sort -u)
  same "every installed file is in a package" "" "$(comm -23 <(echo "$installed") <(echo "$packaged"))"
else
  fail "cmake --install" "$(tail -5 "$work/install.log")"
fi

# --- the unpacked programs ----------------------------------------------------------------

dest=$work/root
for deb in "$cli_deb" "$backend_deb" "$desktop_deb"; do dpkg -x "$deb" "$dest"; done

same "stashwick --version" "Quillmoor CLI v$version" "$("$dest/usr/bin/stashwick" --version 2>&1)"
out=$("$dest/usr/bin/stashwick-backend" --version 2>&1)
if [[ $out == *"$version"* ]]; then ok; else fail "stashwick-backend --version" "$out"; fi
same "stashwick-web finds stashwick-backend beside it" "yes" \
  "$([ -x "$(dirname "$dest/usr/bin/stashwick-web")/stashwick-backend" ] && echo yes)"
for program in stashwick stashwick-backend stashwick-web; do
  missing=$(ldd "$dest/usr/bin/$program" 2>&1 | grep 'not found')
  same "$program: every shared library resolves" "" "$missing"
  # A build directory left in a program (an RPATH, say) would break on the user's machine.
  if grep -qa "$build" "$dest/usr/bin/$program"; then
    fail "$program holds no path of the build directory"
  else
    ok
  fi
done

# Every library a program links or opens with dlopen (which dpkg-shlibdeps cannot see)
# comes from a package its package depends on. The command line opens libcurl on its
# first request, so it sends one (to a closed port).
libraries_loaded() {  # libraries_loaded <program> <args>...: sonames the program itself loads
  HOME="$work" LD_DEBUG=files "$@" 2>&1 >/dev/null </dev/null |
    sed -nE "s|.*file=([^ ]+) \[0\]; +(needed\|dynamically loaded) by $1 .*|\1|p" | sort -u
}
check_loaded_libraries() {  # check_loaded_libraries <deb> <program> <args>...
  local deb=$1 soname owners owner found unlisted=""
  shift
  local depends=" $(field "$deb" Depends | sed -E 's/ *\([^)]*\)//g; s/ *[,|] */ /g') "
  for soname in $(libraries_loaded "$@"); do
    owners=$(dpkg -S "*/$soname" 2>/dev/null | sed 's/: .*//; s/, /\n/g; s/:[a-z0-9]*$//' | sort -u)
    found=""
    for owner in $owners; do [[ $depends == *" $owner "* ]] && found=yes; done
    [ -n "$found" ] || unlisted+="$soname (${owners:-no package}) "
  done
  same "$(basename "$1"): every library it loads comes from a dependency" "" "$unlisted"
}
check_loaded_libraries "$cli_deb" "$dest/usr/bin/stashwick" \
  status --backend-url http://127.0.0.1:9 --timeout 5s
check_loaded_libraries "$backend_deb" "$dest/usr/bin/stashwick-backend" --version

# --- manual pages -------------------------------------------------------------------------

for page in "$dest"/usr/share/man/man*/*; do
  name=$(basename "$page")
  problems=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  # apropos and whatis read the NAME section.
  lexgrog "$page" >/dev/null 2>&1 || problems+=$'\nlexgrog cannot parse the NAME section'
  # gzip -n: no name or time stamp, so rebuilt pages are byte for byte the same.
  file "$page" | grep -Eq 'was "|last modified' && problems+=$'\ncompressed without gzip -n'
  same "man page $name" "" "$problems"
done
backup_page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$dest/usr/share/man/man1/stashwick-backup.1.gz" 2>/dev/null)
for text in "stashwick-backup - Create a new backup snapshot" "-e, --exclude strings" \
  "--exclude-caches" "GLOBAL OPTIONS" "--backend-url string"; do
  if [[ $backup_page == *"$text"* ]]; then ok; else fail "stashwick-backup(1) shows \"$text\""; fi
done
main_page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$dest/usr/share/man/man1/stashwick.1.gz" 2>/dev/null)
for text in "stashwick-snapshots(1)" "STASHWICK_BACKEND_URL" "stashwick-key.pem" "EXIT STATUS"; do
  if [[ $main_page == *"$text"* ]]; then ok; else fail "stashwick(1) shows \"$text\""; fi
done

# The pages do not depend on the environment of the build.
date=$(zcat "$dest/usr/share/man/man1/stashwick.1.gz" |
  sed -n 's/^\.TH [^ ]* 1 "\([^"]*\)".*/\1/p' | sed 's/\\-/-/g')
mkdir -p "$work/pages"
if env -i PATH="$PATH" HOME=/nonexistent XDG_CONFIG_HOME="$work/elsewhere" \
  STASHWICK_BACKEND_URL=http://127.0.0.1:1 COLUMNS=40 \
  "$build/packaging/stashwick-docgen" --man "$work/pages" --date "$date" \
  --source "stashwick $version" --program-sections "$root/packaging/man/stashwick.sections.roff"; then
  differs=""
  for page in "$work"/pages/*.1; do
    zcat "$dest/usr/share/man/man1/$(basename "$page").gz" | cmp -s - "$page" ||
      differs+="$(basename "$page") "
  done
  same "manual pages come out the same in another environment" "" "$differs"
else
  fail "stashwick-docgen runs"
fi

# --- completions --------------------------------------------------------------------------

export PATH="$dest/usr/bin:$PATH"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$HOME"
for shell in bash zsh fish; do
  case $shell in
    bash) script=usr/share/bash-completion/completions/stashwick ;;
    zsh) script=usr/share/zsh/vendor-completions/_stashwick ;;
    fish) script=usr/share/fish/vendor_completions.d/stashwick.fish ;;
  esac
  if stashwick completion "$shell" | cmp -s - "$dest/$script"; then ok; else
    fail "the installed $shell script is what stashwick completion $shell prints"
  fi
done

# bash-completion finds the script on its own, from the data directory it is installed in.
out=$(XDG_DATA_DIRS="$dest/usr/share" bash --norc --noprofile -c '
  source /usr/share/bash-completion/bash_completion
  __load_completion stashwick || exit 1
  complete -p stashwick
  COMP_WORDS=(stashwick sna); COMP_CWORD=1; COMP_LINE="stashwick sna"; COMP_POINT=${#COMP_LINE}
  func=$(complete -p stashwick | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
  "$func" stashwick sna stashwick
  printf "%s\n" "${COMPREPLY[@]}"' 2>&1)
if [[ $out == *"complete "*" stashwick"* ]]; then ok; else fail "bash loads the completion" "$out"; fi
same "bash completes a command name" "snapshots" "$(tail -1 <<<"$out")"

# zsh's compinit picks the function up from vendor-completions.
out=$(zsh -f -c "fpath=('$dest/usr/share/zsh/vendor-completions' \$fpath)
  autoload -Uz compinit && compinit -u -D && print -r -- \${_comps[stashwick]}" 2>&1)
same "zsh registers _stashwick for stashwick" "_stashwick" "$out"

out=$(XDG_DATA_DIRS="$dest/usr/share" fish --no-config -c \
  "set -p fish_complete_path '$dest/usr/share/fish/vendor_completions.d'; complete -C'stashwick sna'" 2>&1)
same "fish completes a command name" $'snapshots\tList and manage snapshots' "$out"

# --- desktop integration ------------------------------------------------------------------

metainfo=$dest/usr/share/metainfo/com.stashwick.client.metainfo.xml
desktop_file=$dest/usr/share/applications/com.stashwick.client.desktop
if out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then ok; else
  fail "appstreamcli validate" "$out"
fi
if out=$(desktop-file-validate "$desktop_file" 2>&1) && [ -z "$out" ]; then ok; else
  fail "desktop-file-validate" "$out"
fi
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
same "the metadata launches the packaged desktop entry" "com.stashwick.client.desktop" "$launchable"
same "the metadata's release is this version" "$version" \
  "$(sed -n 's:.*<release version="\([^"]*\)".*:\1:p' "$metainfo")"
exec_line=$(sed -n 's/^Exec=//p' "$desktop_file")
same "the desktop entry runs a packaged program" "yes" \
  "$([ -x "$dest/usr/bin/${exec_line%% *}" ] && echo yes)"
icon=$(sed -n 's/^Icon=//p' "$desktop_file")
same "the desktop entry's icon is packaged" "yes" \
  "$([ -f "$dest/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] && echo yes)"

summary

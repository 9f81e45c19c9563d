#!/usr/bin/env bash
# Lists the code of other packages that each program carries, as its build shows it, and
# fails, naming the library, where its notice is missing from the notices that ship with the
# program, or where packaging/third-party.txt does not say whether it needs one.
# What a program carries: the headers its objects were compiled from (the compiler's
# dependency lists, FILE.o.d) and the objects and library members its link took (the link
# map, PROGRAM.map, which the build writes beside each shipped program). Shared libraries
# are not carried; their packages bring their own notices.
# Usage: linked_code_notices.sh NOTICES PROGRAM...
#   NOTICES  the Debian package's copyright file (machine-readable format), or the Windows
#            zip's THIRD-PARTY-NOTICES.txt
#   PROGRAM  a program in its CMake build tree (Makefile generator: each program is linked in
#            its own folder, the one the map's relative paths start from)
set -euo pipefail
table="$(cd "$(dirname "$0")/../../packaging" && pwd)/third-party.txt"

if [[ $# -lt 2 ]]; then
  echo "usage: $0 NOTICES PROGRAM..." >&2
  exit 2
fi
notices="$1"
shift
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
[[ -r "$notices" ]] || { echo "FAIL: $notices: cannot be read" >&2; exit 1; }

trim() {
  local s="$1"
  s="${s#"${s%%[![:space:]]*}"}"
  printf '%s' "${s%"${s##*[![:space:]]}"}"
}

# The table: source package | file pattern | library | notice.
t_source=() t_files=() t_library=() t_notice=()
line_no=0
while IFS= read -r line; do
  line_no=$((line_no + 1))
  [[ -z "$(trim "$line")" || "$line" == \#* ]] && continue
  IFS='|' read -r source files library notice <<<"$line"
  notice="$(trim "$notice")"
  if [[ -z "$(trim "$library")" || ! ("$notice" == notice || "$notice" == "none: "*) ]]; then
    echo "FAIL: $table:$line_no: expected 'source | files | library | notice'" \
      "or 'source | files | library | none: reason'" >&2
    exit 1
  fi
  t_source+=("$(trim "$source")")
  t_files+=("$(trim "$files")")
  t_library+=("$(trim "$library")")
  t_notice+=("$notice")
done <"$table"

# The notices: a Debian copyright file names the files each paragraph covers (the last
# paragraph whose Files pattern matches a file is its notice); a plain text heads each
# library's section with its name, underlined with dashes.
if head -n 1 "$notices" | grep -q '^Format: .*copyright-format/1\.0'; then
  kind=copyright
  # "PARAGRAPH PATTERN" for every Files pattern.
  mapfile -t dep5_files < <(tr -d '\r' <"$notices" | awk '
    /^[ \t]*$/ { if (seen) n++; seen = 0; infiles = 0; next }
    { seen = 1 }
    /^[^ \t]/ { infiles = ($0 ~ /^Files:/); if (!infiles) next; sub(/^Files:/, "") }
    infiles { for (i = 1; i <= NF; i++) print n, $i }')
  # Paragraphs whose Files claim every file: the project's own.
  catch_all=" $(printf '%s\n' "${dep5_files[@]}" | awk '$2 == "*" {printf "%s ", $1}')"
else
  kind=plain
  mapfile -t headings < <(tr -d '\r' <"$notices" |
    awk '/^-+$/ && prev != "" {print prev} {prev = $0}')
fi

# has_notice LIBRARY FILE: whether the notices cover FILE of LIBRARY.
has_notice() {
  local library="$1" file="${2#/}" entry paragraph pattern last=""
  if [[ $kind == copyright ]]; then
    for entry in "${dep5_files[@]}"; do
      paragraph="${entry%% *}"
      pattern="${entry#* }"
      # shellcheck disable=SC2053 # the pattern is a pattern
      [[ "$file" == $pattern ]] && last="$paragraph"
    done
    [[ -n "$last" && "$catch_all" != *" $last "* ]]
  else
    for entry in "${headings[@]}"; do
      [[ "$entry" == "$library" || "$entry" == "$library "* || "$entry" == "$library,"* ]] &&
        return 0
    done
    return 1
  fi
}
describe_missing() {
  if [[ $kind == copyright ]]; then
    echo "$notices has no paragraph whose Files matches ${2#/}"
  else
    echo "$notices has no section headed \"$1\""
  fi
}

for program in "$@"; do
  map="$program.map"
  if [[ ! -f "$program" ]]; then
    fail "$program: no such program (build it first)"
    continue
  fi
  if [[ ! -f "$map" ]]; then
    fail "$program: no link map $map (the build writes one beside each program it ships)"
    continue
  fi
  name="$(basename "$program")"
  link_dir="$(cd "$(dirname "$program")" && pwd)"
  root="$link_dir"
  while [[ ! -f "$root/CMakeCache.txt" ]]; do
    if [[ "$root" == / ]]; then
      fail "$program: not inside a CMake build tree (no CMakeCache.txt above it)"
      continue 2
    fi
    root="$(dirname "$root")"
  done
  source_dir="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$root/CMakeCache.txt")"
  inside() { [[ "$1" == "$root/"* || (-n "$source_dir" && "$1" == "$source_dir/"*) ]]; }
  absolute() { if [[ "$1" == /* ]]; then echo "$1"; else echo "$link_dir/$1"; fi; }

  # The link's inputs: "member ARCHIVE(MEMBER)" for each archive member it took (the map's
  # first section), "load FILE" for every file it read.
  mapfile -t inputs < <(awk '
    NR == 1 { members = ($0 ~ /^Archive member included/); next }
    members && /^[^ \t]/ { if ($1 ~ /\.a\(.*\)$/) print "member", $1; else members = 0; next }
    /^LOAD / { print "load", $2 }' "$map")
  depfiles=()
  declare -A carried=()
  for input in "${inputs[@]}"; do
    what="${input%% *}"
    item="${input#* }"
    if [[ $what == load ]]; then
      [[ "$item" == *.o || "$item" == *.obj ]] || continue
      file="$(realpath -m -s "$(absolute "$item")")"
      if inside "$file"; then
        if [[ -f "$file.d" ]]; then
          depfiles+=("$file.d")
        else
          fail "$name: no dependency list $file.d"
        fi
      else
        carried["$file"]=1
      fi
    else
      archive="${item%(*}"
      member="${item##*(}"
      member="${member%)}"
      archive="$(realpath -m -s "$(absolute "$archive")")"
      if ! inside "$archive"; then
        carried["$archive"]=1
        continue
      fi
      # Compiled resources (icons, manifest, version) are the project's data, not code.
      [[ "$member" == *.res ]] && continue
      # The project's own libraries: libNAME.a holds the objects of CMakeFiles/NAME.dir beside
      # it; objects.a (the Windows links) those of the folder it is in.
      if [[ "$(basename "$archive")" == objects.a ]]; then
        objects="$(dirname "$archive")"
      else
        target="$(basename "$archive" .a)"
        objects="$(dirname "$archive")/CMakeFiles/${target#lib}.dir"
      fi
      found="$(find "$objects" -name "$member.d" 2>/dev/null || true)"
      if [[ -z "$found" ]]; then
        fail "$name: no dependency list for $member of $archive (looked in $objects)"
      else
        mapfile -t -O "${#depfiles[@]}" depfiles <<<"$found"
      fi
    fi
  done
  if [[ ${#depfiles[@]} -eq 0 ]]; then
    fail "$name: its map names none of the program's own objects ($map)"
    continue
  fi

  # The headers: every absolute path of the dependency lists (the first word of each is the
  # object itself). Headers reached through links in the build tree are taken where the links
  # lead.
  mapfile -t headers < <(for d in "${depfiles[@]}"; do
    sed -e '1s/^[^ ]*: *//' -e 's/\\$//' "$d" | tr ' ' '\n' | grep '^/' || true
  done | sort -u)
  if [[ ${#headers[@]} -gt 0 ]]; then
    mapfile -t normal < <(realpath -m -s -- "${headers[@]}")
    for file in "${normal[@]}"; do
      if inside "$file"; then
        file="$(realpath -e -- "$file" 2>/dev/null || echo "$file")"
        inside "$file" && continue
      fi
      carried["$file"]=1
    done
  fi

  # The Debian package of each carried file (the file itself, else where its links lead),
  # and the package's source.
  declare -A owner=()
  lookup() {
    local line pkgs path
    while IFS= read -r line; do
      [[ "$line" == "diversion by "* ]] && continue
      pkgs="${line%%: /*}"
      path="/${line#*: /}"
      pkgs="${pkgs%%, *}"
      owner["$path"]="${pkgs%%:*}"
    done < <(dpkg-query -S -- "$@" 2>/dev/null || true)
  }
  lookup "${!carried[@]}"
  for file in "${!carried[@]}"; do
    [[ -n "${owner[$file]:-}" ]] && continue
    real="$(realpath -e -- "$file" 2>/dev/null || true)"
    if [[ -n "$real" && "$real" != "$file" ]]; then
      lookup "$real"
      [[ -n "${owner[$real]:-}" ]] && owner["$file"]="${owner[$real]}"
    fi
  done
  declare -A source_of=()
  mapfile -t packages < <(printf '%s\n' "${owner[@]}" | sort -u)
  while IFS=$'\t' read -r package source; do
    source_of["$package"]="$source"
  done < <(dpkg-query -W -f='${Package}\t${source:Package}\n' "${packages[@]}" 2>/dev/null || true)

  # Each carried file's library, by the table's first matching line.
  declare -A lib_files=() lib_packages=() lib_notice=() lib_missing=() unknown=()
  lib_order=()
  unowned=()
  while IFS= read -r file; do
    package="${owner[$file]:-}"
    if [[ -z "$package" ]]; then
      unowned+=("$file")
      continue
    fi
    source="${source_of[$package]:-$package}"
    row=-1
    for i in "${!t_source[@]}"; do
      # shellcheck disable=SC2053 # both are patterns
      if [[ "$source" == ${t_source[i]} && "$file" == ${t_files[i]} ]]; then
        row=$i
        break
      fi
    done
    if [[ $row -lt 0 ]]; then
      key="Debian package $package, source $source"
      [[ -n "${unknown[$key]:-}" ]] || unknown["$key"]="$file"
      continue
    fi
    library="${t_library[row]}"
    if [[ -z "${lib_files[$library]:-}" ]]; then
      lib_order+=("$library")
      lib_files["$library"]=0
      lib_notice["$library"]="${t_notice[row]}"
    fi
    lib_files["$library"]=$((lib_files["$library"] + 1))
    [[ " ${lib_packages[$library]:-} " == *" $package "* ]] ||
      lib_packages["$library"]="${lib_packages[$library]:-}${lib_packages[$library]:+ }$package"
    if [[ "${t_notice[row]}" == notice && -z "${lib_missing[$library]:-}" ]] &&
      ! has_notice "$library" "$file"; then
      lib_missing["$library"]="$file"
    fi
  done < <(printf '%s\n' "${!carried[@]}" | sort)

  echo "$name ($program) carries code of:"
  for library in "${lib_order[@]}"; do
    from="${lib_files[$library]} files of ${lib_packages[$library]// /, }"
    if [[ "${lib_notice[$library]}" == notice ]]; then
      if [[ -n "${lib_missing[$library]:-}" ]]; then
        echo "  $library ($from): NO NOTICE"
        fail "$name carries $library (${lib_missing[$library]}), and" \
          "$(describe_missing "$library" "${lib_missing[$library]}")"
      else
        echo "  $library ($from): notice in $(basename "$notices")"
      fi
    else
      echo "  $library ($from): no notice needed: ${lib_notice[$library]#none: }"
    fi
  done
  for key in "${!unknown[@]}"; do
    fail "$name carries code of the $key (such as ${unknown[$key]}), which" \
      "packaging/third-party.txt does not name: add its library there, with its notice"
  done
  if [[ ${#unowned[@]} -gt 0 ]]; then
    fail "$name carries ${#unowned[@]} file(s) that no installed Debian package holds, whose" \
      "licence is unknown: ${unowned[*]:0:3}"
  fi
  unset carried owner source_of lib_files lib_packages lib_notice lib_missing unknown
done

if [[ $failures -ne 0 ]]; then
  echo "$failures notice check(s) failed" >&2
  exit 1
fi
echo "Every library the programs carry has its notice in $notices, or needs none"

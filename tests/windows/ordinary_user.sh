# A user who is not root, with a Wine prefix of its own, for the tests of refused rights:
# Wine enforces the Unix rights, so a folder and file of root's (755 and 644) give that user
# ERROR_ACCESS_DENIED on a write, as Program Files does on Windows. Sourced:
#   source tests/windows/ordinary_user.sh
#   ordinary_user_setup DIR     (as root) the user "gau-test-user", made if missing, and its
#                               prefix under DIR/user; exits 77 where not root
#   as_ordinary_user COMMAND... runs COMMAND as that user with its prefix (GAU_WINEPREFIX)
#   ordinary_user_stop          ends that user's wineserver
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
ordinary_user=gau-test-user
ordinary_home=""

ordinary_user_setup() {
  if ((EUID != 0)); then
    echo "skipped: making a user who is not root, and files that user may not change, needs root"
    exit 77
  fi
  ordinary_home="$1/user"
  if ! id "$ordinary_user" >/dev/null 2>&1; then
    useradd --no-create-home --shell /usr/sbin/nologin --user-group "$ordinary_user"
  fi
  mkdir -p "$ordinary_home"
  # The prefix made as root from the shared template (its system files are hard links, which
  # stay root's and readable), then given to the user: every file of its own and every
  # folder, symbolic links themselves and never what they point to.
  (
    source "$here/scripts/lib/wine.sh"
    wine_env "$ordinary_home/prefix"
    wine_prepare
    wine_stop
  )
  rm -f "$ordinary_home/prefix/wineserver"  # root's server's folder, which the user cannot enter
  find "$ordinary_home" \( -type d -o -links 1 \) -exec chown -h "$ordinary_user:" {} +
}

as_ordinary_user() {
  runuser -u "$ordinary_user" -- env HOME="$ordinary_home" GAU_WINEPREFIX="$ordinary_home/prefix" \
    "$@"
}

ordinary_user_stop() {
  if [[ -n "${ordinary_home:-}" ]]; then
    as_ordinary_user "$here/scripts/wine-run.sh" --stop || true
  fi
}

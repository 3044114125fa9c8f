# Shared by the package tests: a copy of the source tree as a fresh clone
# gives it, and the time of its last commit.

# copy_tree SOURCE_DIR DEST: the files git knows (committed or not), or the
# tree without builds, every file dated now as in a fresh checkout.
copy_tree() {
  mkdir -p "$2"
  if [ -e "$1/.git" ] && command -v git >/dev/null; then
    (cd "$1" && git ls-files -co --exclude-standard -z) |
      (cd "$1" && xargs -0 tar cf - --no-recursion) | tar xmf - -C "$2"
  else
    tar cf - -C "$1" --exclude='./build*' --exclude=./scratch --exclude=./debian/build \
      --exclude=./debian/nalvi . | tar xmf - -C "$2"
  fi
}

# source_date_epoch SOURCE_DIR: the time of the last commit, or of the
# changelog's last entry where there is no git.
source_date_epoch() {
  if [ -e "$1/.git" ] && command -v git >/dev/null && git -C "$1" log -1 --format=%ct 2>/dev/null; then
    return
  fi
  date -d "$(dpkg-parsechangelog -l "$1/debian/changelog" -S Date)" +%s
}

# without_network COMMAND...: runs it with no network where the system can
# take it away (root, or a user namespace), else as it is.
without_network() {
  if unshare -n true 2>/dev/null; then
    unshare -n "$@"
  elif unshare -rn true 2>/dev/null; then
    unshare -rn "$@"
  else
    echo "(no network namespace here: built with the network there)" >&2
    "$@"
  fi
}

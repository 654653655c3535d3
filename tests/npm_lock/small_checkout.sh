# Sourced by the checks here: small_checkout SCRATCH lays out a checkout in
# small under SCRATCH/src (this folder's CMakeLists.txt and stand-in Vite,
# both package folders at lock file "one"), SCRATCH emptied first.
small_checkout() {
  rm -rf "$1"
  mkdir -p "$1/src/ui" "$1/src/tools/typst"
  cp "$here/CMakeLists.txt" "$here/fake_vite.sh" "$1/src/"
  echo one > "$1/src/ui/package-lock.json"
  echo one > "$1/src/tools/typst/package-lock.json"
}

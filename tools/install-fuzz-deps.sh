#!/usr/bin/env bash
# install-fuzz-deps.sh [--fuzz] [--valgrind] -- installs what the robustness
# targets of tools/robustness.mk need beyond make test: clang-14 with its
# compiler runtime (libFuzzer and the sanitizer runtimes of clang) for the
# fuzz targets, valgrind for make valgrind-r.  Does nothing when they are
# present; as root, missing Debian packages are installed with apt-get,
# otherwise the command that installs them is printed.
set -euo pipefail

pkgs=()
for arg in "$@"; do
  case $arg in
    --fuzz)
      command -v clang++-14 > /dev/null 2>&1 || pkgs+=(clang-14)
      ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
        > /dev/null 2>&1 || pkgs+=(libclang-rt-14-dev)
      ;;
    --valgrind)
      command -v valgrind > /dev/null 2>&1 || pkgs+=(valgrind)
      ;;
    *) echo "install-fuzz-deps.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

[ ${#pkgs[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get > /dev/null 2>&1; then
  echo "robustness dependencies: installing ${pkgs[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${pkgs[@]}" > /dev/null
  exit 0
fi
echo "robustness dependencies missing: ${pkgs[*]}" >&2
echo "  install them as root with: apt-get install -y ${pkgs[*]}" >&2
exit 1

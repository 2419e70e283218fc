# shellcheck shell=bash disable=SC2034
# Sourced by ./run and ./check: the Debian packages that building, testing and running need, and
# their installation when some are missing.

# The packages each purpose needs, by Debian 12 name.
FOYER_BUILD_PACKAGES=(
  cmake ninja-build g++ python3 googletest libgtest-dev libgmock-dev
  gcc-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64
  dpkg-dev  # apt-get source, for LibTomMath
  unifont
  libjpeg62-turbo-dev  # the JPEG benchmark's reference decoder
)
FOYER_TEST_PACKAGES=(clang-format qemu-system-x86 ovmf python3-pyte python3-pytest python3-pytest-xdist
  mtools gdisk systemd-boot-efi  # the machine tests' disks
  linux-image-amd64 busybox-static cpio  # the Linux disk: a real kernel, and its initramfs
  qemu-system-gui  # ./run, which a machine test starts, asks for it
  imagemagick libjpeg-turbo-progs  # the image decoders' reference files
)
FOYER_RUN_PACKAGES=(qemu-system-x86 qemu-system-gui ovmf mtools gdisk systemd-boot-efi)

# Installs what of the given packages is missing, with sudo when not root. On a system that is not
# Debian it lists them and fails.
foyer_require_packages() {
  local missing=() package
  for package in "$@"; do
    if [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]]; then
      [[ " ${missing[*]} " == *" $package "* ]] || missing+=("$package")
    fi
  done
  ((${#missing[@]} == 0)) && return 0

  local distribution=""
  [[ -r /etc/os-release ]] && distribution="$(. /etc/os-release && echo "${ID:-}")"
  if [[ "$distribution" != debian ]]; then
    echo "These packages are missing: ${missing[*]}" >&2
    echo "This is not Debian: install them (or their equivalents) yourself, then try again." >&2
    return 1
  fi

  local sudo=()
  if ((EUID != 0)); then
    command -v sudo >/dev/null || { echo "Installing ${missing[*]} needs root, and there is no sudo." >&2; return 1; }
    sudo=(sudo)
  fi
  echo "Installing the missing packages: ${missing[*]}"
  if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq ||
    ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    echo "Could not install: ${missing[*]}" >&2
    return 1
  fi
}

#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the test servers need.
# Quick when everything is present: dpkg is asked first, apt runs only for what is missing.
# --bench adds what only the benchmarks need (`make bench`): the terminals they are measured against
# and XTest's headers for typing into windows.
set -euo pipefail

with_bench=0
for arg in "$@"; do
  case "$arg" in
    --bench) with_bench=1 ;;
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done

build_pkgs=(
  cmake ninja-build pkg-config make clang-19 lld libclang-rt-19-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-translations-l10n
  qcoro-qt6-dev libssh-dev libvterm-dev libqscintilla2-qt6-dev qtkeychain-qt6-dev libvncserver-dev
  libarchive-dev zlib1g-dev libssl-dev nlohmann-json3-dev libyaml-cpp-dev libtomlplusplus-dev
  libpugixml-dev libqrencode-dev libgtest-dev libgmock-dev libbenchmark-dev libxkbcommon-dev
  fonts-dejavu-core libsqlite3-dev libpam0g-dev fonts-jetbrains-mono fonts-firacode fonts-inconsolata
  fonts-anonymous-pro fonts-liberation fonts-material-design-icons-iconfont ieee-data python3
)
test_pkgs=(
  xvfb xauth x11-utils imagemagick xdotool
  openssh-server openssh-client procps dbus gnome-keyring libsecret-tools
  x11vnc tigervnc-standalone-server tigervnc-tools tinyproxy xterm
  tmux zsh iperf3 nmap dnsmasq-base inetutils-telnetd inetutils-telnet socat iproute2 bind9-dnsutils
  sqlite3 mariadb-server postgresql zbar-tools libarchive-tools sudo less vim libpam-wrapper python3-dbusmock
  python3 fonts-ipafont-gothic fonts-wqy-microhei unzip curl perl
  tzdata jq python3-yaml
)
bench_pkgs=(
  xterm konsole libxtst-dev
)
if [ "$with_bench" = 1 ]; then
  test_pkgs+=("${bench_pkgs[@]}")
fi

missing=()
for p in "${build_pkgs[@]}" "${test_pkgs[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${#missing[@]} missing package(s): ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO=sudo
  else
    echo "install-deps: these packages are missing and this user cannot install them (not root, no sudo):" >&2
    echo "  ${missing[*]}" >&2
    exit 1
  fi
else
  SUDO=
fi

export DEBIAN_FRONTEND=noninteractive
# Package scripts must not start the servers they ship: the tests start every server they need.
# A policy-rc.d that was already there (container images ship one) is left as it is.
policy=${QO_POLICY_RC_D:-/usr/sbin/policy-rc.d}
made_policy=0
# The trap must not change the script's exit status: it returns 0 whatever it did.
cleanup() {
  if [ "$made_policy" = 1 ]; then
    $SUDO rm -f "$policy" || true
  fi
  return 0
}
trap cleanup EXIT
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  made_policy=1
  $SUDO chmod +x "$policy"
fi

if ! $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq; then
  echo "install-deps: apt-get update failed (no network or no package source?)" >&2
  exit 1
fi
if ! $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"; then
  echo "install-deps: apt-get install failed for: ${missing[*]}" >&2
  exit 1
fi
echo "install-deps: done"

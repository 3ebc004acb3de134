#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the agent need.
# Does nothing when every one of them is already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-websockets-dev libqt6opengl6-dev libqt6svg6
  libssl-dev nlohmann-json3-dev libqrencode-dev libavahi-client-dev libsecret-1-dev
  libx11-dev libx11-xcb-dev libxtst-dev libxkbcommon-x11-dev libpulse-dev libicu-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev rapidjson-dev clang-14 libclang-rt-14-dev
  xvfb xauth openbox dbus dbus-x11 avahi-daemon avahi-utils gnome-keyring pulseaudio pulseaudio-utils
  zbar-tools fonts-nanum
  qt6-l10n-tools trayer xdotool xclip imagemagick fonts-noto-cjk x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

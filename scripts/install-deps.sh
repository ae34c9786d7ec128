#!/usr/bin/env bash
# Installs the Debian 12 packages Quorvin needs to build, run and test,
# skipping what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libcurl4-openssl-dev
  nlohmann-json3-dev libsodium-dev libarchive-dev libicu-dev libpcre2-dev libnotify-dev
  libayatana-appindicator3-dev libgtest-dev libgmock-dev
  librsvg2-bin librsvg2-common openssl minisign curl
  xvfb xauth dbus dbus-x11 x11-utils xdotool python3 python3-pytest python3-xlib python3-gi gir1.2-gtk-3.0
  weston nodejs desktop-file-utils appstream dpkg-dev lintian devscripts pkexec polkitd
  webkit2gtk-driver python3-selenium
  clang libclang-rt-14-dev clang-format clang-tidy
  epiphany-browser  # bench/startup's peer
)

# npm comes with NodeSource's nodejs; Debian's own nodejs needs the npm package.
command -v npm >/dev/null || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The JavaScript WebDriver test's client library, at the version its lock
# file names (from the npm registry); again only when the lock file changed.
webdriver_tests="$(dirname "$0")/../tests/e2e/automation"
if ! cmp -s "$webdriver_tests/package-lock.json" "$webdriver_tests/node_modules/.installed-lock.json"; then
  (cd "$webdriver_tests" && npm ci --no-audit --no-fund --loglevel=error &&
    cp package-lock.json node_modules/.installed-lock.json)
fi

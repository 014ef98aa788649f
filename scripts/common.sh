# Shared by the set-up scripts: Debian packages the build and tests need, and
# an idempotent installer that asks apt only for what is missing.
KORU_PACKAGES=(
  build-essential cmake ninja-build ccache python3 pkg-config
  googletest libgtest-dev libbenchmark-dev
  libssl-dev zlib1g-dev libboost-dev nlohmann-json3-dev
  firebird3.0-server firebird3.0-server-core firebird-dev libfbclient2 firebird3.0-utils
  qt6-base-dev qt6-webengine-dev qt6-translations-l10n xvfb xauth
  libpugixml-dev libminizip-dev libshp-dev
  curl openssl procps
  poppler-utils libreoffice-writer-nogui libreoffice-calc-nogui
)

koru_install_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Parallel jobs: $KORU_JOBS when set (a shared machine), else every core.
koru_jobs() {
  if [ -n "${KORU_JOBS:-}" ]; then echo "$KORU_JOBS"; else nproc 2>/dev/null || echo 2; fi
}

# Shared by the set-up scripts: Debian packages the build and tests need, and
# an idempotent installer that asks apt only for what is missing.
KORU_PACKAGES=(
  build-essential cmake ninja-build ccache python3 pkg-config lld
  googletest libgtest-dev libbenchmark-dev
  libssl-dev zlib1g-dev libisal-dev libboost-dev nlohmann-json3-dev
  firebird3.0-server firebird3.0-server-core firebird-dev libfbclient2 firebird3.0-utils
  qt6-base-dev qt6-webengine-dev qt6-translations-l10n xvfb xauth
  libpugixml-dev libminizip-dev libshp-dev
  curl openssl procps faketime
  poppler-utils libreoffice-writer-nogui libreoffice-calc-nogui chromium
)

koru_install_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    # A fresh Debian 12 has no sudo: an ordinary account there is told what
    # root is to install instead of meeting "sudo: command not found".
    if ! command -v sudo >/dev/null 2>&1; then
      echo "these Debian packages are missing, and this account may not install them (it is not root and there is no sudo):" >&2
      echo "  as root: apt-get install --no-install-recommends ${missing[*]}" >&2
      return 1
    fi
    sudo="sudo"
  fi
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Parallel jobs: $KORU_JOBS when set (a shared machine), else every core.
koru_jobs() {
  if [ -n "${KORU_JOBS:-}" ]; then echo "$KORU_JOBS"; else nproc 2>/dev/null || echo 2; fi
}

# The compiler cache for a build tree of this clone: sets KORU_LAUNCHER to the
# CMake options that put ccache in front of the compilers, or leaves it empty
# when ccache is missing or no cache folder can be written, inside as well
# (the build then runs uncached, only slower). The cache folder is shared
# between clones of the tree (a session and its CI run): $CCACHE_DIR, else
# /var/cache/koru-ccache, else ~/.ccache.
koru_ccache() {
  local top=$1 d
  KORU_LAUNCHER=()
  command -v ccache >/dev/null || return 0
  for d in "${CCACHE_DIR:-}" /var/cache/koru-ccache "$HOME/.ccache"; do
    [ -n "$d" ] || continue
    mkdir -p "$d" 2>/dev/null && [ -w "$d" ] && touch "$d/.koru-probe" 2>/dev/null || continue
    rm -f "$d/.koru-probe"
    # Its own folders and files too (a cache another account made may
    # leave only its top folder open), else every compile through it fails.
    if [ -z "$(find "$d" -maxdepth 2 ! -writable -print -quit 2>/dev/null)" ]; then
      export CCACHE_DIR=$d
      # Paths inside the tree are hashed relative to it, so clones share hits.
      export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
      # A miss is compiled once: the compiler's own dependency file (CMake's
      # Ninja builds ask for one) names the headers, instead of a run of the
      # preprocessor to hash them first.
      export CCACHE_DEPEND=1
      # A folder already set up keeps its own size limit.
      [ -f "$d/ccache.conf" ] || ccache -M 5G >/dev/null 2>&1 || true
      KORU_LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
      return 0
    fi
  done
  echo "ccache: no writable cache folder, building without it" >&2
  return 0
}

# Step times for the closing line of the test script: koru_step NAME starts a
# step (ending the one before); koru_steps_line prints "steps: name Ns, ...".
# Each step also gives the CPU seconds (user + system) of what it ran, when
# /proc tells: "build 310s/1800cpu".
KORU_STEPS=()
koru__step_name=""
koru__step_start=0
koru__step_cpu=0
koru_step() {
  local now cpu
  now=$(date +%s)
  cpu=$(koru_cpu_seconds)
  if [ -n "$koru__step_name" ]; then
    if [ "$cpu" != "?" ] && [ "$koru__step_cpu" != "?" ]; then
      KORU_STEPS+=("$koru__step_name $((now - koru__step_start))s/$((cpu - koru__step_cpu))cpu")
    else
      KORU_STEPS+=("$koru__step_name $((now - koru__step_start))s")
    fi
  fi
  koru__step_name=$1
  koru__step_start=$now
  koru__step_cpu=$cpu
}
koru_steps_line() {
  koru_step ""
  local IFS=,
  echo "steps: ${KORU_STEPS[*]}" | sed 's/,/, /g'
}

# CPU seconds (user + system) of this script and of every program it has
# waited for, the builds and the tests among them ("?" without /proc).
koru_cpu_seconds() {
  local stat ticks
  stat=$(cat "/proc/$$/stat" 2>/dev/null) || { echo "?"; return 0; }
  ticks=$(getconf CLK_TCK 2>/dev/null || echo 100)
  # After "pid (name) " come the fields from the third on: utime, stime,
  # cutime and cstime are the 14th to the 17th.
  set -- ${stat##*) }
  echo $(( (${12} + ${13} + ${14} + ${15}) / ticks ))
}

# The embedded database engine of every program of an install keeps its
# locks in the root's own folder, <root>/Locks/Firebird/, which the programs
# make themselves when $FIREBIRD_LOCK is not set (0700: a root is one
# account's, and KORU_GROUP, which older versions read, is refused). The tools the scripts run on the root's databases
# directly (isql-fb) are given the same folder, so that they and the programs
# see each other's locks. A lock folder named already is kept.
koru_engine_lock_folder() {
  local root=$1 dir
  [ -z "${FIREBIRD_LOCK:-}" ] || return 0
  if [ -n "${KORU_GROUP:-}" ]; then
    echo "KORU_GROUP is refused: a root belongs to one account; other accounts use it through its servers" >&2
    return 1
  fi
  for dir in "$root/Locks" "$root/Locks/Firebird"; do
    [ -d "$dir" ] && continue
    mkdir -m 700 "$dir"
  done
  export FIREBIRD_LOCK=$root/Locks/Firebird/
}

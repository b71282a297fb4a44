# Sourced by run.sh and test.sh: installs the Debian packages the build needs when any is missing.
# Extra packages can be passed as arguments.
xom_install_deps() {
    local packages=(cmake make g++ pkg-config qt6-base-dev qt6-translations-l10n libgl-dev libpugixml-dev fonts-dejavu-core locales diffutils "$@")
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# XOM_JOBS overrides the parallelism (a machine shared with other work).
xom_jobs() {
    echo "${XOM_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

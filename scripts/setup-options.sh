# shellcheck shell=bash
# The command line that scripts/bazel-setup.sh and scripts/bazel7-setup.sh
# share; sourced by both.
#
#   setup_options NAME HELP_LINES EXTRA "$@"
#
# Sets install=0 for --no-install and cache=DIR for --cache DIR, prints lines
# HELP_LINES (a sed range) of the calling script for -h/--help and exits 0.
# Any other word goes to the function EXTRA with the remaining words; it
# returns how many words it took (0: unknown, which ends the script with
# status 1).
# shellcheck disable=SC2034 # install and cache belong to the calling script
setup_options() {
    local name="$1" help="$2" extra="$3" took
    shift 3
    while [[ $# -gt 0 ]]; do
        took=1
        case "$1" in
            --no-install) install=0 ;;
            --cache)
                cache="$2"
                took=2
                ;;
            -h | --help)
                sed -n "${help}p" "$0"
                exit 0
                ;;
            *)
                took=0
                "$extra" "$@" || took=$?
                if [[ $took == 0 ]]; then
                    echo "$name: unknown argument: $1" >&2
                    exit 1
                fi
                ;;
        esac
        shift "$took"
    done
}

# Sourced by the test scripts: checks counted as they are said, for the
# verdict each script gives at its end from $failures (and $passes).
failures=0
passes=0

# fail WHAT: one failed check, said at once.
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# check WHAT COMMAND...: the command's status is the check's.
check() {
    local what=$1
    shift
    if "$@"; then
        passes=$((passes + 1))
        echo "ok: $what"
    else
        fail "$what"
    fi
}

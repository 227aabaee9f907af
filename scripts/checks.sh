# One PASS/FAIL line a check and their tally, for the scripts that run checks of their own
# (sourced by windows/test.sh and reliability/check.sh).
checks_passed=0
checks_failed=0

# pass TEXT, fail TEXT: the check's line.
pass() {
    echo "PASS  $1"
    checks_passed=$((checks_passed + 1))
}
fail() {
    echo "FAIL  $1"
    checks_failed=$((checks_failed + 1))
}

# check FAILED TEXT: pass when FAILED is 0, else fail.
check() {
    if [ "$1" = 0 ]; then pass "$2"; else fail "$2"; fi
}

# tally NAME [NOTE]: "NAME: P passed, F failed" (with the note in parentheses); non-zero when
# any check failed.
tally() {
    echo "$1: $checks_passed passed, $checks_failed failed${2:+ ($2)}"
    [ "$checks_failed" -eq 0 ]
}

#!/bin/sh
# Run by packaging/fresh_machine.sh inside the fresh root, with the packages in /tmp/packages and
# the package tests (debian/tests) in /tmp/tests: installs the packages with apt, runs the package
# tests as autopkgtest would, then purges the packages and what they brought in, and checks that
# the machine has the packages it had before and none of their files. One PASS or FAIL line each.
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
unset DISPLAY
passed=0
failed=0
pass() { echo "PASS  $1"; passed=$((passed + 1)); }
fail() { echo "FAIL  $1"; failed=$((failed + 1)); }
finish() {
    echo "fresh machine: $passed passed, $failed failed"
    [ $failed -eq 0 ]
    exit
}
installed() { dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | sed -n 's/^ii *//p' | sort; }

cd /tmp/packages || exit 1
names=$(for deb in *.deb; do dpkg-deb -f "$deb" Package; done | tr '\n' ' ')
names=${names% }
installed > /tmp/before.list
began=$(date +%s)
if apt-get update -qq > /tmp/update.log 2>&1 &&
    apt-get install -y -qq $(ls ./*.deb) > /tmp/install.log 2>&1; then
    pass "apt-get install $names: $(grep -c '^Setting up' /tmp/install.log) packages set up ($(($(date +%s) - began)) s)"
else
    tail -n 20 /tmp/update.log /tmp/install.log
    fail "apt-get install $names"
    finish
fi

# The package tests, as autopkgtest runs them: each test's Depends installed (marked as brought
# in, so that the purge below takes them too), a fresh AUTOPKGTEST_TMP, anything on stderr a
# failure; this runner knows no restriction, so a test that asks for one fails.
tests=/tmp/tests
: > /tmp/tests.list
: > /tmp/depends.list
while read -r field value; do
    case "$field" in
    Tests:) echo "$value" | tr ', ' '\n\n' | sed '/^$/d' >> /tmp/tests.list ;;
    Depends:) echo "$value" | tr ',' '\n' | sed 's/^ *//; s/ .*//; /^@$/d; /^$/d' >> /tmp/depends.list ;;
    Restrictions:) fail "the package tests ask for restrictions ($value), which this runner does not know" ;;
    esac
done < "$tests/control"
needed=$(sort -u /tmp/depends.list | while read -r package; do
    dpkg-query -W -f '${db:Status-Abbrev}' "$package" 2> /dev/null | grep -q '^ii' || echo "$package"
done)
if [ -n "$needed" ]; then
    if apt-get install -y -qq $needed > /tmp/depends.log 2>&1 && apt-mark auto $needed > /dev/null; then
        pass "the package tests' Depends installed:" $needed
    else
        fail "the package tests' Depends: $(tail -n 5 /tmp/depends.log)"
    fi
fi
[ -s /tmp/tests.list ] || fail "no test named in $tests/control"
for test in $(cat /tmp/tests.list); do
    AUTOPKGTEST_TMP=$(mktemp -d)
    export AUTOPKGTEST_TMP
    (cd / && "$tests/$test") > /tmp/test.out 2> /tmp/test.err
    status=$?
    sed 's/^/    /' /tmp/test.out
    if [ $status -eq 0 ] && [ ! -s /tmp/test.err ]; then
        pass "package test $test"
    else
        fail "package test $test: status $status, stderr: $(cat /tmp/test.err)"
    fi
    rm -rf "$AUTOPKGTEST_TMP"
done

# Purged with what they brought in: the packages of before, and no file or folder of theirs
# that no other package owns. Recommends are not counted as a reason to keep a package brought
# in: apt recommends ca-certificates, which the install brings in as a dependency, and would
# keep it (with openssl and libssl3) otherwise.
cd /
dpkg-query -L $names | sort -u > /tmp/files.list
if apt-get purge -y -qq $names > /tmp/remove.log 2>&1 &&
    apt-get autoremove --purge -y -qq -o APT::AutoRemove::RecommendsImportant=false \
        > /tmp/autoremove.log 2>&1; then
    left=$(while read -r file; do
        [ "$file" = /. ] || [ ! -e "$file" ] || dpkg -S "$file" > /dev/null 2>&1 || echo "$file"
    done < /tmp/files.list | tr '\n' ' ')
    changed=$(installed | diff /tmp/before.list - | grep '^[<>]' | tr '\n' ' ')
    if [ -z "$left$changed" ]; then
        pass "apt-get purge $names, autoremove: the packages of before, none of their files"
    else
        fail "apt-get purge $names: left behind: $left; packages changed: $changed"
    fi
else
    fail "apt-get purge $names: $(tail -n 5 /tmp/remove.log /tmp/autoremove.log)"
fi
finish

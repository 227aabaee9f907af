#!/bin/sh
# Run by packaging/fresh_machine.sh inside the fresh root, with the packages in /tmp/packages, in
# three steps around the package tests, which autopkgtest runs from outside:
#   install   installs the packages with apt
#   purge     purges them and autoremoves what they brought in; the root must then have the
#             packages it had before and none of the packages' files
#   summary   counts what the steps and the package tests passed and failed
# One PASS or FAIL line each, kept in /tmp/results; the status is 1 if the step failed.
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
unset DISPLAY
failed=0
pass() { echo "PASS  $1" | tee -a /tmp/results; }
fail() { echo "FAIL  $1" | tee -a /tmp/results; failed=1; }
installed() { dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | sed -n 's/^ii *//p' | sort; }
names=$(for deb in /tmp/packages/*.deb; do dpkg-deb -f "$deb" Package; done | tr '\n' ' ')
names=${names% }

case "$1" in
install)
    installed > /tmp/before.list
    began=$(date +%s)
    if apt-get update -qq > /tmp/update.log 2>&1 &&
        apt-get install -y -qq /tmp/packages/*.deb > /tmp/install.log 2>&1; then
        pass "apt-get install $names: $(grep -c '^Setting up' /tmp/install.log) packages set up ($(($(date +%s) - began)) s)"
        installed > /tmp/installed.list
    else
        tail -n 20 /tmp/update.log /tmp/install.log
        fail "apt-get install $names"
    fi
    ;;
purge)
    # No file or folder of theirs left that no other package owns. What came after the install
    # (what autopkgtest installs for the tests, when their Depends are not all there) is marked
    # as brought in, to go with the rest. Recommends are no reason to keep a package brought
    # in: apt recommends ca-certificates, which the install brings in as a dependency, and
    # would keep it (with openssl and libssl3) otherwise.
    dpkg-query -L $names | sort -u > /tmp/files.list
    tools=$(installed | comm -13 /tmp/installed.list -)
    [ -z "$tools" ] || apt-mark auto $tools > /dev/null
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
    ;;
summary)
    passes=$(grep -c '^PASS' /tmp/results)
    failures=$(grep -c '^FAIL' /tmp/results)
    echo "fresh machine: $passes passed, $failures failed"
    [ "$failures" -eq 0 ] || failed=1
    ;;
*)
    echo "usage: $0 install|purge|summary" >&2
    exit 2
    ;;
esac
exit $failed

#!/bin/sh
# The source floors: each folder includes only its own headers and those of the floors below it
# (platform -> services -> battle -> progression -> app). Prints every include that reaches up.
# Usage: floors_test.sh SOURCE_DIR
cd "$1" || exit 2
status=0
check() {
    floor=$1
    allowed=$2
    for f in $(find "$floor" -name '*.h' -o -name '*.cpp'); do
        grep -Hn '^#include "' "$f" | while IFS= read -r line; do
            target=$(printf '%s\n' "$line" | sed 's/.*#include "\([^/"]*\)\/.*/\1/')
            case " $allowed " in
                *" $target "*) ;;
                *) echo "$line: $floor/ must not include $target/ (floors: platform, services, battle, progression, app)" ;;
            esac
        done
    done
}
out=$(
    check platform "platform"
    check services "platform services"
    check battle "platform services battle"
    check progression "platform services battle progression"
)
if [ -n "$out" ]; then
    printf '%s\n' "$out"
    status=1
fi
exit $status

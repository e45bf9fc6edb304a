#!/usr/bin/env bash
# The recipes of the READMEs, run as they are printed.
#
#   recipes.sh --count README             how many recipes README holds
#   recipes.sh --print SOURCE FILE:N      recipe N of SOURCE/FILE as it runs
#   recipes.sh --run SOURCE BUILD FILE:N  runs it (exit 0: it ran and kept its promises)
#   recipes.sh --not-run SOURCE           the command blocks no recipe runs, each with its reason
#   recipes.sh --demo SOURCE BUILD        make demo's run once it has built
#   recipes.sh --readmes SOURCE           the READMEs of the tree
#   recipes.sh --self-test                the checks' verdicts on made-up output
#
# A recipe is an indented code block whose first line starts with "B=build;",
# with the code blocks that go on with it ("$B/..." first, in the same
# section). It runs with bash -e in a fresh folder where samples/ is the
# clone's, with B the build folder and M a fresh machine folder in place of
# /tmp/...: nothing else of it is changed. What it leaves running ends with
# it; checks.sh holds what each recipe's comments promise.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
LIMIT=${VMK_RECIPE_LIMIT:-400} # seconds for a whole recipe, its checks included

# The recipes of a README, one after another, each line de-indented; a line
# "@@ N LINE" starts recipe N (LINE: where it starts in the README).
extract() {
    awk '
    function indent(s) { match(s, /^ */); return RLENGTH }
    function emit(s) { print substr(s, ind + 1) }
    /^```/ { fence = !fence; inrec = 0; next }   # fenced blocks hold no recipe
    fence { next }
    /^#/ { inrec = 0; cont = 0; next }           # a heading ends a recipe and what goes on with it
    {
        if (inrec) {
            if ($0 ~ /^[ \t]*$/) { blanks++; next }
            if (indent($0) >= ind) { for (; blanks > 0; blanks--) print ""; emit($0); next }
            inrec = 0; cont = 1
        }
        blanks = 0
        if ($0 ~ /^    +B=build;/) {
            n++; inrec = 1; cont = 0; ind = indent($0); print "@@ " n " " NR; emit($0); next
        }
        if (cont && $0 ~ /^    +\$B\//) { inrec = 1; ind = indent($0); print "@@+ " NR; emit($0) }
    }' "$1"
}

# Recipe N of a README, without its markers.
recipe_text() {
    extract "$1" | awk -v n="$2" '/^@@ / { on = ($2 == n); next } /^@@\+ / { next } on'
}

count() {
    extract "$1" | grep -c '^@@ ' || true
}

# The recipe as the script runs it: B and M on its first line replaced.
runnable() {
    local src=$1 key=$2 build=$3 work=$4
    local text first rest
    text=$(recipe_text "$src/${key%:*}" "${key##*:}")
    [ -n "$text" ] || { echo "recipes.sh: no recipe $key" >&2; return 1; }
    first=${text%%$'\n'*}
    rest=${text#"$first"}
    case $first in *"B=build;"*"M=/tmp/"*) ;; *)
        echo "recipes.sh: $key does not start with B=build; M=/tmp/...: $first" >&2; return 1 ;;
    esac
    local name=${first#*M=/tmp/}
    name=${name%%;*}
    first=${first/B=build;/B=$(printf %q "$build");}
    first=${first/M=\/tmp\/$name/M=$(printf %q "$work/$name")}
    printf '%s%s\n' "$first" "$rest"
}

run() {
    local src build key
    src=$(cd "$1" && pwd) build=$(cd "$2" && pwd) key=$3
    [ -f "$src/${key%:*}" ] || { echo "recipes.sh: no ${key%:*} in $src" >&2; return 2; }
    # Programs find their machine through --machine here, never through ours.
    local v
    for v in $(compgen -e | grep '^VMK731L_'); do unset "$v"; done
    local work
    work=$(mktemp -d "${TMPDIR:-/tmp}/vmk-recipe.XXXXXX") || return 1
    mkdir "$work/run"
    ln -s "$src/samples" "$work/run/samples" # the recipes read samples/ of the clone's root
    source "$HERE/checks.sh"
    local before
    before=$(recipe_after "$key")
    if ! {
        printf 'echo $$ >%q/group\n' "$work"
        printf 'source %q\n' "$HERE/checks.sh"
        printf 'recipe_begin %q %q %q\n' "$work" "$build" "$key"
        if [ -n "$before" ]; then
            runnable "$src" "$before" "$build" "$work" && printf 'recipe_checkpoint %q\n' "$before"
        fi && runnable "$src" "$key" "$build" "$work"
    } >"$work/recipe.sh"; then
        rm -rf "$work"
        return 1
    fi

    echo "recipe $key, run in $work/run:"
    cat -n "$work/recipe.sh" | sed -n '4,$p'
    local code
    (cd "$work/run" && exec setsid bash -e "$work/recipe.sh" >"$work/stdout" 2>"$work/stderr" </dev/null) &
    local shell=$!
    local stop=$((SECONDS + LIMIT))
    trap 'end_group "$work"; rm -rf "$work"; exit 130' INT TERM
    while kill -0 "$shell" 2>/dev/null && [ $SECONDS -lt $stop ]; do sleep 0.2; done
    if kill -0 "$shell" 2>/dev/null; then
        echo "recipes.sh: $key did not end within $LIMIT s" >>"$work/stderr"
        end_group "$work"
    fi
    wait "$shell"
    code=$?
    end_group "$work"
    echo "--- standard output"
    cat "$work/stdout"
    echo "--- standard error"
    cat "$work/stderr"
    rm -rf "$work"
    return $code
}

# Ends what the recipe left running: its process group.
end_group() {
    local g
    g=$(cat "$1/group" 2>/dev/null) || return 0
    kill -TERM -- "-$g" 2>/dev/null || return 0
    local i
    for i in $(seq 50); do kill -0 -- "-$g" 2>/dev/null || return 0; sleep 0.1; done
    kill -KILL -- "-$g" 2>/dev/null
}

# The command blocks of the READMEs that no recipe runs: each still printed
# where the list says, each with its reason; a block that starts with one of
# the suite's commands and is neither a recipe nor listed fails.
not_run() {
    local src=$1 bad=0
    source "$HERE/checks.sh"
    local file first reason
    while IFS=$'\t' read -r file first reason; do
        if grep -qxF -- "$first" <(sed 's/^ *//' "$src/$file"); then
            echo "not run as printed: $file: $first -- $reason"
        else
            echo "recipes.sh: $file no longer holds the block \"$first\" (update checks.sh)" >&2
            bad=1
        fi
    done < <(recipe_not_run)
    local f line
    while IFS= read -r f; do
        while IFS= read -r line; do
            grep -qF -- "$(printf '%s\t%s\t' "$f" "$line")" <(recipe_not_run) && continue
            echo "recipes.sh: $f: a command block neither a recipe nor listed as not run: $line" >&2
            bad=1
        done < <(command_blocks "$src/$f")
    done < <(cd "$src" && readmes)
    return $bad
}

# The first lines of the indented code blocks that start with a command
# (make, pdftoppm, perf) outside a recipe.
command_blocks() {
    awk '
    function indent(s) { match(s, /^ */); return RLENGTH }
    /^```/ { fence = !fence; next }
    fence { next }
    /^[ \t]*$/ { blank = 1; next }
    {
        if (inblock && indent($0) >= ind) next
        inblock = 0
        if (blank && $0 ~ /^    +(make|pdftoppm|perf) /) { inblock = 1; ind = indent($0); t = $0; sub(/^ */, "", t); print t }
        else if (blank && $0 ~ /^    +(B=build;|\$B\/)/) { inblock = 1; ind = indent($0) }
        blank = 0
    }' "$1"
}

# The READMEs of the tree (not those of build folders inside it).
readmes() {
    local top
    {
        [ -f README.md ] && echo README.md
        for top in */; do
            top=${top%/}
            [ -f "$top/CMakeCache.txt" ] && continue
            find "$top" -name README.md
        done
    } | sort
}

# make demo once it has built: samples/demo.sh on the build folder, which
# shows the monitor's window and ends with the print log's three rows.
demo() {
    local src build out
    src=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
    local v
    for v in $(compgen -e | grep '^VMK731L_'); do unset "$v"; done
    out=$(sh "$src/samples/demo.sh" "$build" 2>&1)
    local code=$?
    echo "$out"
    [ $code = 0 ] || return $code
    local t
    for t in "print log C:\\PrintLog\\VMK731L_PLg.MDB (3 rows)" "	colour-page.png	" "status monitor (after its first refresh"; do
        grep -qF -- "$t" <<<"$out" || { echo "recipes.sh: make demo did not say \"$t\"" >&2; return 1; }
    done
}

# The checks' own verdicts on made-up output: a state diff of what the
# software keeps passes, one with a file left over or a file taken away fails.
self_test() {
    source "$HERE/checks.sh"
    local diff bad=0 case want
    diff=$(mktemp) || return 1
    RECIPE_KEY=self-test
    for case in kept:0 left:1 gone:1; do
        {
            printf '%s\n' '6a7' '> file C:\PrintLogs\VMK731L_PLg.MDB size=2048' \
                '< file C:\Windows\win.ini size=18' '> file C:\Windows\win.ini size=104' '> section [K4Setup]'
            [ "${case%:*}" = left ] && echo '> file C:\Windows\System32\VMK731L_PLM_5.DLL size=9'
            [ "${case%:*}" = gone ] && echo '< file C:\Windows\System32\spool\drivers\W32X86\3\UNIDRV.DLL size=9'
        } >"$diff"
        RECIPE_FAILED=0
        state_diff_keeps "$diff" 'file C:\PrintLogs\VMK731L_PLg.MDB ' 'entry [K4Setup] ' 2>/dev/null
        want=${case#*:}
        [ "$RECIPE_FAILED" = "$want" ] || { echo "recipes.sh: state_diff_keeps on \"${case%:*}\" gave $RECIPE_FAILED" >&2; bad=1; }
    done
    rm -f "$diff"
    return $bad
}

case ${1:-} in
--count) count "$2" ;;
--print) recipe_text "$2/${3%:*}" "${3##*:}" ;;
--run) run "$2" "$3" "$4" ;;
--not-run) not_run "$2" ;;
--demo) demo "$2" "$3" ;;
--self-test) self_test ;;
--readmes) cd "$2" && readmes ;;
*)
    sed -n '4,10s/^# \{0,1\}//p' "$0"
    exit 2
    ;;
esac

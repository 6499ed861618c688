# Sourced by scripts/test: the two source gates CI holds the tree to.

# The version is fixed (Debian 12's 14): another version formats differently.

# check_format: every C++ file under src/, tests/ and bench/ is as clang-format writes it.
check_format() {
    local files
    mapfile -t files < <(cd "$ROOT" && git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' \
        'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
    if ! (cd "$ROOT" && clang-format-14 --dry-run --Werror "${files[@]}"); then
        echo "clang-format: the files above differ from the house style; run" >&2
        echo "  clang-format-14 -i \$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')" >&2
        return 1
    fi
    echo "clang-format: no differences in ${#files[@]} files"
}

# check_tidy BUILD_DIR: clang-tidy over the sources of src/ in the build's compile database, with
# the checks of .clang-tidy; any finding fails. Generated files (moc, uic) are not ours to fix.
check_tidy() {
    local build=$1 out
    # Without the compile database run-clang-tidy checks nothing and finds nothing.
    if [ ! -f "$build/compile_commands.json" ]; then
        echo "clang-tidy: no $build/compile_commands.json; configure the build first" >&2
        return 1
    fi
    out=$(mktemp)
    run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -quiet -p "$build" -j "$(nproc)" -header-filter="^$ROOT/src/" \
        "^$ROOT/src/.*\\.cpp\$" > "$out" 2>&1 || true
    # run-clang-tidy colours its diagnostics even into a file; the colour codes come off first
    # so that every finding is seen.
    if sed 's/\x1b\[[0-9;]*m//g' "$out" | grep -E "^$ROOT/src/.*(warning|error):" | sort -u | grep . ; then
        echo "clang-tidy: the findings above must be fixed" >&2
        rm -f "$out"
        return 1
    fi
    rm -f "$out"
    echo "clang-tidy: no findings in src/"
}

# Sourced by scripts/run (and its test): the demonstration runs in a folder of its own inside the
# build folder, so its settings file and data logs stay out of the source tree.

# prepare_demo_folder BUILD_DIR EXE: creates BUILD_DIR/demo with a copy of the program (the data
# logs go to the program's own folder, so the copy keeps them in the demo folder too) and, on the
# first run only, a settings file that selects the simulated USB card. After that the file is the
# program's own: an interface the user picks sticks between runs. Prints the folder.
prepare_demo_folder() {
    local build=$1 exe=$2
    local demo="$build/demo"
    mkdir -p "$demo"
    if [ ! -e "$demo/qts48517-eval" ] || [ "$exe" -nt "$demo/qts48517-eval" ]; then
        cp -p "$exe" "$demo/qts48517-eval.new"
        mv -f "$demo/qts48517-eval.new" "$demo/qts48517-eval"
    fi
    if [ ! -e "$demo/Qts48517.cfg" ]; then
        printf 'Interface =  2 \r\nPort Address =  888 \r\nFactory =  0 \r\n' > "$demo/Qts48517.cfg"
    fi
    printf '%s\n' "$demo"
}

# Completes each line read from stdin as bash does with the cursor at its
# end, using the completion for t726prog given as $1, and prints what it
# offers: "nospace" when it asked for no space after the word, then each
# candidate on a line of its own, then an empty line.
# bash_completion is taken from $BASH_COMPLETION_FILE or Debian's place.
source "${BASH_COMPLETION_FILE:-/usr/share/bash-completion/bash_completion}" || exit 1
source "$1" || exit 1

# Outside readline compopt cannot act; note what was asked for instead.
compopt() {
    [[ " $* " == *" -o nospace "* ]] && nospace=1
    return 0
}

# Into COMP_WORDS as readline splits: at blanks, and at the word-break
# characters "=" and ":", each run of them a word of its own; a backslash
# keeps the next character in the word.
split_line() {
    local line=$1 word="" kind="" c i
    COMP_WORDS=()
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [[ $c == ' ' ]]; then
            [[ $word ]] && COMP_WORDS+=("$word")
            word="" kind=""
            continue
        fi
        local now=text
        [[ $c == [=:] ]] && now=break
        if [[ $word && $kind != "$now" ]]; then
            COMP_WORDS+=("$word")
            word=""
        fi
        kind=$now
        if [[ $c == \\ ]]; then
            word+=$c${line:i+1:1}
            ((i++))
        else
            word+=$c
        fi
    done
    COMP_WORDS+=("$word")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}

while IFS= read -r line; do
    split_line "$line"
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    nospace=""
    _t726prog t726prog "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    [[ $nospace ]] && echo nospace
    for reply in "${COMPREPLY[@]}"; do printf '%s\n' "$reply"; done
    echo
done

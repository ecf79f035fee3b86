# bash completion for subconv. Installed as
# share/bash-completion/completions/subconv, where bash-completion loads it
# the first time "subconv" is completed.
#
# A new command goes into _subconv_commands; its options into
# _subconv_options, and an option that takes a value into _subconv_value
# as well.

_subconv_commands="info cues vtt srt check streams live help"
_subconv_globals="-v --verbose -h --help --version"
# What every command on subtitle files takes about the files it opens.
_subconv_open="--charset --fps --shift --rate"

# The options of one command.
_subconv_options()
{
    case $1 in
        info | check) echo "--json $_subconv_open" ;;
        cues) echo "--at $_subconv_open" ;;
        vtt | srt) echo "-j -o $_subconv_open" ;;
        live) echo "--stream --seek -o" ;;
    esac
}

# What the value of option $2 of command $1 is: "dir", "file", "none" (a
# number or a time: nothing to offer), or "" when $2 takes no value.
_subconv_value()
{
    case $1:$2 in
        cues:--at | vtt:-j | srt:-j | live:--stream | live:--seek) echo none ;;
        *:--charset | *:-c | *:--fps | *:--shift | *:--rate) echo none ;;
        vtt:-o | srt:-o) echo dir ;;
        live:-o) echo file ;;
    esac
}

_subconv()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local command="" word i
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            -*) ;;
            *) command=$word; break ;;
        esac
    done
    COMPREPLY=()

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$_subconv_globals" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$_subconv_commands" -- "$cur")
        fi
        return
    fi
    if [[ $command == help ]]; then
        ((i == COMP_CWORD - 1)) && mapfile -t COMPREPLY < <(compgen -W "${_subconv_commands% help}" -- "$cur")
        return
    fi

    case $(_subconv_value "$command" "$prev") in
        none) return ;;
        dir) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); compopt -o filenames 2>/dev/null; return ;;
        file) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); compopt -o filenames 2>/dev/null; return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_subconv_options "$command") $_subconv_globals" -- "$cur")
        return
    fi
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    compopt -o filenames 2>/dev/null
}

complete -F _subconv subconv

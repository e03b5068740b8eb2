# bash completion for kakikomi, kakikomi-cli and kakikomi-sim.
# The option lists here are checked against each program's --help by the
# tests, so a new option must be added here too.

_kakikomi_chips="3048F 3052F 3067F 3069F"
_kakikomi_writer_chips="3048F 3052F 3067F"

_kakikomi_cli_global_opts="-h --help --version --dir"
_kakikomi_cli_verbs="write erase image ports"
_kakikomi_cli_write_opts="-h --help --version --cpu -p --port --clock --fast --no-fast --rate --max-rate --verify -q --quiet --trace --save --base --ignore-checksums --json --repeat --dir"
_kakikomi_cli_erase_opts="-h --help --version --cpu -p --port --clock --fast --no-fast --rate --max-rate -q --quiet --trace --json --repeat --dir"
_kakikomi_cli_image_opts="-h --help --version --cpu --writer --out --base --json --dir"
_kakikomi_cli_ports_opts="-h --help --version --dir"
_kakikomi_gui_opts="-h --help --version --dir --simulate"
_kakikomi_sim_opts="-h --help --version --cpu --link --clock --rates --line-time --any-frame
--erase-ms --program-ms --final-reply --max-rate --usb-latency --rate-error --sci --sci-loop --fault --flash-out --writer-out --transcript --keep-state --once --verbose --dir"

# The serial devices present, and the names the port settings give them.
_kakikomi_ports() {
  local cur="$1" d
  local -a found=()
  for d in /dev/ttyUSB* /dev/ttyACM* /dev/ttyS* /dev/ttyAMA* /dev/serial/by-id/*; do
    [[ -e $d ]] && found+=("$d")
  done
  COMPREPLY=($(compgen -W "${found[*]} COM1 COM2 COM3" -- "$cur"))
  # A simulator's link or any other path typed out is taken as it is.
  [[ $cur == */* && $cur != /dev/* ]] && COMPREPLY+=($(compgen -f -- "$cur"))
}

# The program files of every format taken, by the names they usually have:
# S-records, Intel HEX, ELF, COFF and a raw binary (with --base); an
# assembler source (*.s) is none of them.
_kakikomi_files() {
  local cur="$1" f
  local IFS=$'\n'
  COMPREPLY=($(compgen -d -S / -- "$cur"))
  for f in $(compgen -f -- "$cur"); do
    [[ -d $f ]] && continue
    case "${f,,}" in
      *.mot | *.srec | *.s19 | *.s28 | *.s37 | *.sx | *.hex | *.ihx | *.elf | *.coff | *.out | *.x | *.bin)
        COMPREPLY+=("$f")
        ;;
    esac
  done
  compopt -o nospace -o filenames 2>/dev/null
}

# Completes the value of option prev when it takes one; false otherwise.
_kakikomi_value() {
  local prev="$1" cur="$2"
  case "$prev" in
    --cpu | --simulate) COMPREPLY=($(compgen -W "$_kakikomi_chips" -- "$cur")) ;;
    --writer) COMPREPLY=($(compgen -W "$_kakikomi_writer_chips" -- "$cur")) ;;
    --port | -p) _kakikomi_ports "$cur" ;;
    --dir) COMPREPLY=($(compgen -d -- "$cur")) ;;
    --out | --flash-out | --writer-out | --transcript | --link) COMPREPLY=($(compgen -f -- "$cur")) ;;
    --rate | --max-rate) COMPREPLY=($(compgen -W "230400 153600 115200 76800 57600 38400" -- "$cur")) ;;
    --verify) COMPREPLY=($(compgen -W "sum read none" -- "$cur")) ;;
    --clock | --rates | --erase-ms | --program-ms | --final-reply | --fault) COMPREPLY=() ;;
    *) return 1 ;;
  esac
  return 0
}

# bash splits --cpu=30 into "--cpu" "=" "30": prev is then the option and
# cur the value typed after the "=", as for --cpu 30.
_kakikomi_joined() {
  if [[ $cur == "=" && $prev == --* ]]; then
    cur=""
  elif [[ $prev == "=" && COMP_CWORD -ge 2 ]]; then
    prev="${COMP_WORDS[COMP_CWORD - 2]}"
  fi
}

_kakikomi_cli() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD - 1]}"
  _kakikomi_joined
  local verb="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case "${COMP_WORDS[i]}" in
      --dir) [[ ${COMP_WORDS[i + 1]} == "=" ]] && ((i++)); ((i++)) ;;
      -*) ;;
      *) verb="${COMP_WORDS[i]}" && break ;;
    esac
  done
  _kakikomi_value "$prev" "$cur" && return 0
  if [[ -z $verb ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$_kakikomi_cli_global_opts" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$_kakikomi_cli_verbs" -- "$cur"))
    fi
    return 0
  fi
  local opts_var="_kakikomi_cli_${verb}_opts"
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "${!opts_var}" -- "$cur"))
  elif [[ $verb == write || $verb == image ]]; then
    _kakikomi_files "$cur"
  fi
  return 0
}

_kakikomi_gui() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD - 1]}"
  _kakikomi_joined
  _kakikomi_value "$prev" "$cur" && return 0
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$_kakikomi_gui_opts" -- "$cur"))
  else
    _kakikomi_files "$cur"
  fi
}

_kakikomi_sim() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD - 1]}"
  _kakikomi_joined
  _kakikomi_value "$prev" "$cur" && return 0
  COMPREPLY=($(compgen -W "$_kakikomi_sim_opts" -- "$cur"))
}

complete -F _kakikomi_cli kakikomi-cli
complete -F _kakikomi_gui kakikomi
complete -F _kakikomi_sim kakikomi-sim

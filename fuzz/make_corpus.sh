#!/usr/bin/env bash
# Builds the seed corpora in fuzz/corpus/<target>/ from the sample board in
# examples/ and a few inputs like the unit tests' fixtures. Each target's
# input layout is described at the top of its fuzz/<target>_fuzz.cpp;
# sections are separated by the byte 1Eh.
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "$0")/.." && pwd)"
ex="$root/examples"
out="$root/fuzz/corpus"
rm -rf "$out"
mkdir -p "$out"/{drop_file,start_door,output,console,key_decoder,telnet,serial,utf8}

RS=$'\x1e'
# seed TARGET NAME: the seed is read from standard input.
seed() { cat >"$out/$1/$2"; }
# byte N: one byte of value N (0..255) on standard output.
byte() { printf "\\$(printf '%03o' "$1")"; }

# --- drop_file: kind byte (0 PCB14, 1 PCB12, 2 DOOR.SYS, 3 CALLINFO, 4 DORINFO, 5 DOOR32.SYS), content
for dir in local remote; do
  { byte 0; cat "$ex/dropfiles/$dir/PCBOARD.SYS"; } | seed drop_file "pcb14_$dir"
  { byte 2; cat "$ex/dropfiles/$dir/DOOR.SYS"; } | seed drop_file "doorsys_$dir"
  { byte 3; cat "$ex/dropfiles/$dir/CALLINFO.BBS"; } | seed drop_file "callinfo_$dir"
  { byte 4; cat "$ex/dropfiles/$dir/DORINFO1.DEF"; } | seed drop_file "dorinfo_$dir"
done
{ byte 1; cat "$ex/dropfiles/pcb12/PCBOARD.SYS"; } | seed drop_file pcb12
{ byte 5; cat "$ex/dropfiles/remote/DOOR32.SYS"; } | seed drop_file door32_remote
# Written on Linux (LF alone), cut short by a CTRL-Z, quoted items, a locked-up number.
{ byte 2; tr -d '\r' <"$ex/dropfiles/remote/DOOR.SYS"; } | seed drop_file doorsys_lf
{ byte 4; head -c 60 "$ex/dropfiles/remote/DORINFO1.DEF"; printf '\x1aLOST\r\n'; } | seed drop_file dorinfo_ctrl_z
{ byte 2; sed -e '2s/.*/"&"/' -e '19s/.*/  &H7FFF  /' "$ex/dropfiles/remote/DOOR.SYS"; } | seed drop_file doorsys_quoted

# --- start_door: drop-file name byte (0 PCBOARD.SYS, 1 DOOR.SYS, 2 CALLINFO.BBS,
#     3 DORINFO1.DEF), then tail RS config RS drop file RS local answers.
#     The configuration's first line names the drop file inside the fuzzer's folder.
config() { printf '%s\r\n' "$1"; tail -n +2 "$ex/door.cfg"; }
start() {  # NAME BYTE TAIL DROPNAME DROPFILE ANSWERS
  { byte "$2"; printf '%s' "$3$RS"; config "$4"; printf '%s' "$RS"; cat "$5"; printf '%s' "$RS$6"; } |
    seed start_door "$1"
}
start local_prompt 1 "DOOR.CFG LOCAL" DOOR.SYS "$ex/dropfiles/local/DOOR.SYS" $'john q public\nY\n'
start doorsys_remote 1 "DOOR.CFG" DOOR.SYS "$ex/dropfiles/remote/DOOR.SYS" ""
start doorsys_irq 1 "DOOR.CFG IRQ=5 ADDR=&H2E8 LOCKED:19200 NETWORK" DOOR.SYS "$ex/dropfiles/remote/DOOR.SYS" ""
start pcboard_remote 0 "door.cfg PS2" PCBOARD.SYS "$ex/dropfiles/remote/PCBOARD.SYS" ""
start pcb12 0 "DOOR.CFG PCB121" PCBOARD.SYS "$ex/dropfiles/pcb12/PCBOARD.SYS" ""
start callinfo 2 "DOOR.CFG WILDCAT" CALLINFO.BBS "$ex/dropfiles/remote/CALLINFO.BBS" ""
start dorinfo 3 "DOOR.CFG RBBS" DORINFO1.DEF "$ex/dropfiles/local/DORINFO1.DEF" ""
start no_config 1 "" DOOR.SYS "$ex/dropfiles/local/DOOR.SYS" ""
start local_first 1 "LOCAL" DOOR.SYS "$ex/dropfiles/local/DOOR.SYS" ""
{ byte 1; printf 'DOOR.CFG%sDOOR.SYS\r\nBoard\r\n' "$RS"; } | seed start_door short_config
# A node number no field carries (it once logged node -2147483648).
sed '4s/.*/355555555531/' "$ex/dropfiles/remote/DOOR.SYS" >"$out/node.tmp"
start doorsys_huge_node 1 "DOOR.CFG" DOOR.SYS "$out/node.tmp" ""
rm "$out/node.tmp"

# --- output: mode byte (bit 0 remote caller, bit 1 ANSI, bits 2-4 what: 0 OutputText,
#     1 StripCodes, 2 DisplayLine, 3 ShowFile, 4 DoorCommand, 5 ExpandMacro), text RS keys
out_seed() { { byte "$2"; cat; printf '%s' "${RS}YNC"; } | seed output "$1"; }
for mode in 0 1 2 3; do
  out_seed "ansi_text_$mode" "$mode" <"$ex/articles/ANSI.TXT"
done
out_seed showfile_long $((3 << 2 | 3)) <"$ex/articles/LONGREAD.TXT"
out_seed showfile_welcome $((3 << 2 | 1)) <"$ex/articles/WELCOME.TXT"
out_seed closing_screen $((3 << 2 | 3)) <"$ex/LEXORG"
printf '@USER@ @FIRST@ @MINLEFT@ @SYSDATE@ @SYSTIME@ @NODE@ @BOARDNAME@ @BYTESLEFT@ @KBLEFT@ @@ @X @Xb@Xi@Xn @X1F' |
  out_seed macros 1
printf '@CLS@@BEEP@@MORE@@WAIT@ done' | out_seed action_macros 0
printf 'Returning you to @BOARDNAME@ @X0D. . . @X0FPlease wait' | out_seed display_line $((2 << 2 | 3))
printf 'NAME\nmcdonald-o'"'"'brien' | out_seed command_name $((4 << 2))
printf 'REVERSEBIT\nabc' | out_seed command_reverse $((4 << 2))
printf '@FIRST@' | out_seed expand_first $((5 << 2))
printf '@TIMELEFT@' | out_seed expand_time $((5 << 2 | 1))

# --- console: shape byte, then a script of operations; text is opcode 0..7
#     (low nibble), a length byte less one, the bytes
con_text() { byte 0; byte $((${#1} - 1)); printf '%s' "$1"; }
{ byte 0; con_text $'\e[2J\e[1;33;44mHello\e[0m\r\n\e[5;10HThere\e[K\e[s\e[A\e[u\e[=7h'; } | seed console ansi
{ byte 0; con_text "$(head -c 250 "$ex/articles/ANSI.TXT")"; con_text $'\t\b\a\f\x0c'; } | seed console article
{ byte 1; byte 8; byte 0; byte 3; byte 10; byte 5; byte 30; con_text "a word that wraps in a narrow window"; } |
  seed console narrow
{ byte 0; byte 0x18; byte 1; byte 1; byte 1; byte 25; byte 80; con_text "hidden page"; byte 0x0A; } |
  seed console hidden_page
{ byte 4; byte 13; byte 0; byte 5; byte 14; byte 20; printf 'status line text   '; byte 1; } | seed console local_ops

# --- key_decoder: shape byte, then the terminal's bytes
kd() { { byte "$2"; printf '%s' "$3"; } | seed key_decoder "$1"; }
kd function_keys 0 $'\eOP\eOQ\eOR\eOS\e[15~\e[17~\e[18~\e[19~\e[20~\e[21~\e[23~\e[24~'
kd vt220 3 $'\e[11~\e[12~\e[13~\e[14~\e[1~\e[4~\e[7~\e[8~'
kd linux 1 $'\e[[A\e[[B\e[[C\e[[D\e[[E'
kd cursor 200 $'\e[A\e[B\e[C\e[D\eOA\eOH\e[H\e[F\e[2~\e[3~\e[5~\e[6~\e[Z'
kd alt 255 $'\ex\eX\en\e1\e0\eO\e'
kd utf8 7 $'caf\xc3\xa9 \xe2\x94\x80\xe2\x95\x90 \x7f\r'
kd broken 17 $'\e[99~\e[1;5A\e[\e\e[[\xc3'

# --- telnet: shape byte, then caller's bytes RS door's bytes
tn() { { byte "$2"; printf '%s' "$3$RS$4"; } | seed telnet "$1"; }
tn negotiation 0x21 $'\xff\xfd\x00\xff\xfb\x00\xff\xfd\x01\xff\xfb\x03\xff\xfd\x18\xff\xfe\x01abc' $'hello\r\n'
tn subneg 0x13 $'\xff\xfa\x18\x00XTERM\xff\xf0ok\xff\xfa\x1f\x00\x50\xff\xff\x00\x18\xff\xf0' $'\xff\xff\r'
tn cr_nul 0x05 $'line one\r\x00line two\r\nthree\r' $'a\rb\r\nc\xff'
tn break 0x40 $'\xff\xf3\xff\xf1\xff\xf9x\xff' $'\r\r\r'

# --- serial: settings byte, data-bits byte, then (opcode, argument, ...) pairs
ser() { { byte "$2"; byte 3; printf "$3"; } | seed serial "$1"; }
ser receive 3 '\x00\x04HELLO\x08\x00\x0c\x10'
ser send 3 '\x09\x04world\x06\x05\x1f\x00'
ser errors 6 '\x03\x1e\x41\x04\x00\x03\x02\x42\x08\x00\x1f\x00'
ser modem 3 '\x05\x0f\x05\x00\x06\x03\x05\x0b\x1f\x00\x11\x01\x09\x02ab\x06\x02'
ser xonxoff 3 '\x10\x01\x00\x03a\x13b\x09\x03xyz\x06\x03\x00\x02\x11cd\x0c\x10'
ser hold 3 '\x12\x01\x00\x03abcd\x06\x03\x12\x00\x06\x04\x0c\x10'
ser com3 3 '\x9c\x03\x80\x03abcd\x8c\x10\x89\x02xyz\x9b\x00'
ser pacing 3 '\x16\x06\x09\x04abcd\x06\x10\x20\x02\x09\x03efg\x06\x10'
ser split 3 '\x1a\x02\x00\x7fAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\x0c\x10'
ser shell 3 '\x24\x03\x09\x02ab\x1b\x00\x1c\x03'

# --- utf8: shape byte, then caller's bytes RS door's bytes
u8() { { byte "$2"; printf '%s' "$3$RS$4"; } | seed utf8 "$1"; }
u8 keys 3 $'1\x7f4\r\xc3\x87\xe2\x96\x91' $'\x0c\xc9\xcd\xbb\r\n'
u8 broken 37 $'\xc3\r\xe2\x96x\xff\xfe\xf0\x9f\x98\x80' $'\x1b[1;33m\xb0\xb1\xb2\xdb\x1b[0m\x0c'
{ byte 2; printf '%s' "$RS"; cat "$ex/LEXORG"; } | seed utf8 closing_screen

echo "seeds: $(find "$out" -type f | wc -l) files in $out"

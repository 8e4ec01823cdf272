/*
 * Holds one entry per drop-file kind and finds a kind's entry, so start-up, the log and the
 * closing all take a reader, a writer or a word from the same table.
 */
#include <algorithm>

#include "kit/dropfile/drop_files.h"

namespace lex {

// PCB14 is found only by its file name, LOCAL reads and writes nothing, both 12.x kinds share one
// reader and writer, and only DORINFO matches its name anywhere, as in DORINFO1.DEF.
const std::array<DropFileFormat, 8> kDropFileFormats = {{
    {DropFileKind::kPcboard14, "PCB14", false, "PCBOARD.SYS", false, ReadPcboardSys14, WritePcboardSys14},
    {DropFileKind::kLocal, "LOCAL", true, "", false, nullptr, nullptr},
    {DropFileKind::kPcboard12Com1, "PCB121", true, "", false, ReadPcboardSys12, WritePcboardSys12},
    {DropFileKind::kPcboard12Com2, "PCB122", true, "", false, ReadPcboardSys12, WritePcboardSys12},
    {DropFileKind::kDoorSys, "DOORSYS", true, "DOOR.SYS", false, ReadDoorSys, WriteDoorSys},
    {DropFileKind::kDorInfo, "RBBS", true, "DORINFO", true, ReadDorInfo, WriteDorInfo},
    {DropFileKind::kCallInfo, "WILDCAT", true, "CALLINFO.BBS", false, ReadCallInfo, WriteCallInfo},
    {DropFileKind::kDoor32, "DOOR32", true, "DOOR32.SYS", false, ReadDoor32Sys, nullptr},
}};

const DropFileFormat& FormatOf(DropFileKind kind) {
  return *std::find_if(kDropFileFormats.begin(), kDropFileFormats.end(),
                       [kind](const DropFileFormat& f) { return f.kind == kind; });
}

}  // namespace lex
